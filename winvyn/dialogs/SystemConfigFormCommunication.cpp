// The system dialog's Communication and External access tabs: the companion entities, the
// location's MSN and CLIP numbers and the PPP masks.

#include "kov/runtime/GprsOperators.h"
#include "platform/forms/RadioGroup.h"
#include "platform/forms/Text.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/dialogs/SystemConfigForm.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/kinds/VynEth.h"
#include "winvyn/model/kinds/VynGprs.h"
#include "winvyn/model/kinds/VynMobitex.h"
#include "winvyn/model/kinds/VynNtpServer.h"
#include "winvyn/model/kinds/VynRmsServer.h"
#include "winvyn/model/kinds/VynUpdateSwServer.h"
#include "winvyn/model/kinds/VynUvsServer.h"
#include "winvyn/model/kinds/VynVopServer.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/Rights.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>

namespace
{
// Builds two tabs of the system dialog and moves values between their controls and the entities of
// the open location. ShowCommunication fills the controls from the companion entities; on a save,
// NextChangedEntity hands out, call by call, a stored entity together with an edited copy filled
// from those controls. The MSN and CLIP numbers take another path: they live in the location, so
// StoreNumbers writes them there and sends them itself. Both tabs must be built before ShowNumbers
// runs, because it writes the number edits of one tab and the mask captions of the other.
// m_changedEntityCursor holds the position between the calls of a save.
constexpr std::uint8_t keyBackspace = 8;
// The number edits take this as their maximum length and IsPhoneNumber as its limit, so what fits
// in an edit is not refused for its length.
constexpr int numberLength = 16;
// The WAN and the LAN port are entities of one class, VYN_CLASS_ETH, and only this number tells
// them apart.
constexpr std::uint32_t wanNumber = 1;
constexpr std::uint32_t lanNumber = 2;

// The values index the companions table in NextChangedEntity, so both must keep the same order.
// stepWan, for example, is 5, and row 5 of the table is the Ethernet entity with wanNumber.
// stepMobitex has to stay last, because the end of the walk is tested against it.
enum E_CompanionStep
{
    stepVop,
    stepRms,
    stepUpdate,
    stepNtp,
    stepUvs,
    stepWan,
    stepLan,
    stepGprs,
    stepMobitex,
};

// The page gets its grid layout here, which Grid relies on. The tab widget takes ownership of the
// page, so callers do not delete it.
QWidget* AddPage(QTabWidget* pages, const char* name)
{
    auto* page = new QWidget;
    page->setObjectName(name);
    pages->addTab(page, QString::fromLatin1(name));
    new QGridLayout(page);
    return page;
}

// The cast is unchecked: it holds for pages from AddPage, and a widget with another layout, or
// with none, must not be passed.
QGridLayout* Grid(QWidget* widget)
{
    return static_cast<QGridLayout*>(widget->layout());
}

// The grid must already be installed on a widget, since parentWidget supplies the label's parent
// and with it the owner. The label gets a name here but no text.
QLabel* AddLabel(QGridLayout* grid, int row, const char* name)
{
    auto* label = new QLabel(grid->parentWidget());
    label->setObjectName(name);
    grid->addWidget(label, row, 0);
    return label;
}

// The maximum length counts characters of the edit's text. Where the entity limits the bytes, the
// save cuts the converted text again.
QLineEdit* AddText(QGridLayout* grid, int row, const char* labelName, const char* name, int maxLength)
{
    AddLabel(grid, row, labelName);
    auto* edit = new QLineEdit(grid->parentWidget());
    edit->setObjectName(name);
    edit->setMaxLength(maxLength);
    grid->addWidget(edit, row, 1);
    return edit;
}

QSpinBox* AddNumber(QGridLayout* grid, int row, const char* labelName, const char* name, int minimum,
                    int maximum, int value)
{
    AddLabel(grid, row, labelName);
    auto* edit = new QSpinBox(grid->parentWidget());
    edit->setObjectName(name);
    // The range has to come before the value, because QSpinBox clamps a value to the range in
    // force. With its default range of 0 to 99, a port of 32000 set first would end up as 99.
    edit->setRange(minimum, maximum);
    edit->setValue(value);
    grid->addWidget(edit, row, 1);
    return edit;
}

// The caption goes into a separate label in column 0, so the box itself has no text and lines up
// with the edits in column 1.
QCheckBox* AddBox(QGridLayout* grid, int row, const char* labelName, const char* name)
{
    AddLabel(grid, row, labelName);
    auto* box = new QCheckBox(grid->parentWidget());
    box->setObjectName(name);
    grid->addWidget(box, row, 1);
    return box;
}

// Call this after the last row has been added. With rows 0 to 2 in use, rowCount gives 3, and the
// stretch on that empty row keeps the fields at the top; the stretch on column 2 keeps them at the
// left.
void Finish(QWidget* page)
{
    Grid(page)->setRowStretch(Grid(page)->rowCount(), 1);
    Grid(page)->setColumnStretch(2, 1);
}

// The four numbers of an IP edit; all zero when the text holds no address.
void ReadAddress(const QLineEdit* edit, std::uint8_t address[4])
{
    // A failed read clears the local buffer again, so whatever ReadIpEdit had put into it does not
    // reach the caller's address.
    std::uint8_t bytes[4]{};
    if (!ReadIpEdit(edit, bytes, nullptr))
        std::fill(std::begin(bytes), std::end(bytes), std::uint8_t{0});
    std::memcpy(address, bytes, 4);
}

// Normalising straight after the write gives an address from an entity the same form that the ping
// edits get before they are read for a save.
void ShowAddress(QLineEdit* edit, const std::uint8_t address[4])
{
    WriteIpEdit(edit, address);
    NormalizeIpEdit(edit);
}

// Also writes the trimmed text back, so the edit shows what is stored. A save therefore changes
// the control, not just the entity.
std::string Trimmed(QLineEdit* edit)
{
    const QString text = edit->text().trimmed();
    edit->setText(text);
    return Forms::ToBytes(text);
}

// The length counts bytes after the conversion, so a text of the permitted number of characters
// can still be cut here.
std::string Cut(const QLineEdit* edit, std::size_t length)
{
    return Forms::ToBytes(edit->text()).substr(0, length);
}

// "*" alone or up to 16 digits; empty is no number.
bool IsPhoneNumber(const std::string& text)
{
    // An empty text passes, which is how a slot is cleared. A star counts only as the whole text:
    // "*" passes, "*1" fails, and so do 17 digits.
    return text.empty() || text == "*" ||
           (text.size() <= std::size_t(numberLength) &&
            std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }));
}
} // namespace

// Creates and names the controls; the stored values arrive later through ShowCommunication and
// ShowNumbers. The object names matter: the handlers further down look up controls by name and use
// the result without a check, so a rename here has to be repeated there.
void TSystemConfigForm::BuildCommunicationTab()
{
    const std::string wallpaper = Main().ProgramFolder() + "/winvyn.bmp";
    auto* sheet = new QWidget;
    sheet->setObjectName("TabSheetCommunication");
    // The style is set only when the bitmap exists. The id selector limits the background to the
    // sheet itself; without it the child widgets would take the image too.
    if (QFile::exists(Forms::FromBytes(wallpaper)))
        sheet->setStyleSheet(QString("#TabSheetCommunication { background-image: url(%1); }")
                                 .arg(Forms::FromBytes(wallpaper)));
    auto* layout = new QGridLayout(sheet);
    PageControl()->addTab(sheet, "Communication");
    // The signal comes for every change of tab, hence the comparison with this sheet. Connecting
    // after addTab keeps the adding itself from running the handler while the label it looks up by
    // name does not exist yet.
    connect(PageControl(), &QTabWidget::currentChanged, this,
            [this, sheet]
            {
                if (PageControl()->currentWidget() == sheet)
                    TabSheetCommunicationShow();
            });

    // The form itself filters the events of these edits and of the number edits below. The
    // properties IpEdit and NumberEdit mark which of the two kinds an edit is.
    const auto ipEdit = [this](QGridLayout* grid, int row, const char* labelName, const char* name)
    {
        AddLabel(grid, row, labelName);
        QLineEdit* edit = MakeIpEdit(grid->parentWidget(), name);
        edit->setProperty("IpEdit", true);
        edit->installEventFilter(this);
        grid->addWidget(edit, row, 1);
        return edit;
    };

    auto* net = new QTabWidget(sheet);
    net->setObjectName("pageCtrlNet");
    QWidget* wan = AddPage(net, "tbshWan");
    // The three address rows sit on a panel of their own so that CheckBoxDhcpEth0Click can disable
    // them, labels included, in one call.
    auto* ipconfig = new QWidget(wan);
    ipconfig->setObjectName("pnlIpconfigEth0");
    auto* ipGrid = new QGridLayout(ipconfig);
    ipGrid->setContentsMargins(0, 0, 0, 0);
    m_wan[0] = ipEdit(ipGrid, 0, "LabIpAddressEth0", "EditIpAddressEth0");
    m_wan[1] = ipEdit(ipGrid, 1, "LabNetMaskEth0", "EditNetMaskEth0");
    m_wan[2] = ipEdit(ipGrid, 2, "LabGatewayEth0", "EditGatewayEth0");
    Grid(wan)->addWidget(ipconfig, 0, 0, 1, 2);
    m_dhcpEth0 = AddBox(Grid(wan), 1, "labDhcpClient", "CheckBoxDhcpEth0");
    m_use8021x0 = AddBox(Grid(wan), 2, "labUse802_1x_0", "chbUse802_1x_0");
    Finish(wan);
    QWidget* lan = AddPage(net, "tbshLan");
    m_lan[0] = ipEdit(Grid(lan), 0, "LabIpAddressEth1", "EditIpAddressEth1");
    m_lan[1] = ipEdit(Grid(lan), 1, "LabNetMaskEth1", "EditNetMaskEth1");
    m_dhcpEth1 = AddBox(Grid(lan), 2, "labDhcpServer", "CheckBoxDhcpEth1");
    m_lan[2] = ipEdit(Grid(lan), 3, "labDhcpStart", "EditDhcpStartEth1");
    m_lan[3] = ipEdit(Grid(lan), 4, "labDhcpEnd", "EditDhcpEndEth1");
    m_use8021x1 = AddBox(Grid(lan), 5, "labUse802_1x_1", "chbUse802_1x_1");
    Finish(lan);
    // setChecked does not emit clicked, so these handlers answer the user's clicks, and
    // ShowNetwork has to call them itself after it has set the boxes.
    connect(m_dhcpEth0, &QCheckBox::clicked, this, [this] { CheckBoxDhcpEth0Click(); });
    connect(m_dhcpEth1, &QCheckBox::clicked, this, [this] { CheckBoxDhcpEth1Click(); });
    // Both 802.1x boxes run the same handler, and it looks at the WAN box alone, as the 802.1x tab
    // edits the WAN text.
    connect(m_use8021x0, &QCheckBox::clicked, this, [this] { chbUse802_1x_1Click(); });
    connect(m_use8021x1, &QCheckBox::clicked, this, [this] { chbUse802_1x_1Click(); });

    auto* servers = new QGroupBox(sheet);
    servers->setObjectName("grpbServers");
    auto* serverPages = new QTabWidget(servers);
    serverPages->setObjectName("pageCtrlServers");
    serverPages->setMinimumWidth(400);
    (new QGridLayout(servers))->addWidget(serverPages, 0, 0);
    QWidget* vop = AddPage(serverPages, "tbshVop");
    m_vopIp = ipEdit(Grid(vop), 0, "LabVopIpAddress", "EditVopIpAddress");
    m_vopVsn = AddText(Grid(vop), 1, "labVopVsn", "edVopVsn", 10);
    // The mask takes digits in ten positions, and the space after the semicolon is the blank for
    // an unfilled one. A stored VSN with letters does not fit it, so the save writes this field
    // only after a change.
    m_vopVsn->setInputMask("9999999999; ");
    m_vopPort = AddNumber(Grid(vop), 2, "labVopPort", "edVopPort", 1, 65535, 32000);
    Finish(vop);
    QWidget* rms = AddPage(serverPages, "tbshRms");
    m_hostName = AddText(Grid(rms), 0, "labHostName", "edHostName", 32);
    m_rmsIp = ipEdit(Grid(rms), 1, "LabRmsIpAddress", "EditRmsIpAddress");
    // From 0: a stored port 0 shows as it is, and saving warns of it.
    m_rmsPort = AddNumber(Grid(rms), 2, "labRmsPort", "edRmsPort", 0, 65535, 4433);
    m_rmsId = AddText(Grid(rms), 3, "labRmsId", "edRmsId", 32);
    Finish(rms);
    QWidget* update = AddPage(serverPages, "tbshUpdate");
    m_updateIp = ipEdit(Grid(update), 0, "labUpdateServerIp", "edUpdateSwServerIp");
    m_updatePort = AddNumber(Grid(update), 1, "labUpdateSwPort", "edUpdateSwPort", 1, 65535, 69);
    auto* support = new QLabel(update);
    support->setObjectName("labUpdateServSupport");
    support->setStyleSheet("color: red");
    // Hidden from the start; TabSheetCommunicationShow decides at each visit to the tab on a
    // ModelA panel whether it appears.
    support->hide();
    Grid(update)->addWidget(support, 2, 0, 1, 3);
    Finish(update);
    QWidget* ntp = AddPage(serverPages, "tbshNtp");
    m_ntpIp = ipEdit(Grid(ntp), 0, "labNtpServerIp", "edNtpServerIp");
    m_ntpDomain = AddText(Grid(ntp), 1, "labNtpDomainName", "edNtpDomainName", 32);
    m_ntpPort = AddNumber(Grid(ntp), 2, "labNtpPort", "edNtpPort", 1, 65535, 123);
    Finish(ntp);
    QWidget* uvs = AddPage(serverPages, "tbshUvsServer");
    m_uvsIp = ipEdit(Grid(uvs), 0, "labUvsServerIp", "edUvsServerIp");
    m_uvsPort = AddNumber(Grid(uvs), 1, "labUvsPort", "edUvsServerPort", 1, 65535, 4433);
    Finish(uvs);

    auto* gprs = new QGroupBox(sheet);
    gprs->setObjectName("GroupBoxGprs");
    auto* gprsGrid = new QGridLayout(gprs);
    AddLabel(gprsGrid, 0, "labEnabled");
    m_supportedYesNo = new QLabel(gprs);
    m_supportedYesNo->setObjectName("labSupportedYesNo");
    gprsGrid->addWidget(m_supportedYesNo, 0, 1);
    AddLabel(gprsGrid, 1, "labGprsPortNr");
    m_gprsPortNr = new QComboBox(gprs);
    m_gprsPortNr->setObjectName("cmbGprsPortNr");
    m_gprsPortNr->addItems({"-", "Port 1", "Port 2"});
    gprsGrid->addWidget(m_gprsPortNr, 1, 1);
    auto* gprsPages = new QTabWidget(gprs);
    gprsPages->setObjectName("pageCtrlGprs");
    gprsGrid->addWidget(gprsPages, 2, 0, 1, 3);
    gprsGrid->setColumnStretch(2, 1);
    QWidget* params = AddPage(gprsPages, "tbshParams");
    m_gprsApn = AddText(Grid(params), 0, "LabGprsApn", "EditGprsApn", 32);
    m_gprsUser = AddText(Grid(params), 1, "LabGprsUsername", "EditGprsUsername", 32);
    m_gprsPassword = AddText(Grid(params), 2, "LabGprsPassword", "EditGprsPassword", 32);
    m_gprsPin = AddText(Grid(params), 3, "LabGprsPincode", "EditGprsPincode", 4);
    // The echo mode changes the display alone: text() still returns the real password and PIN,
    // which the save relies on.
    m_gprsPassword->setEchoMode(QLineEdit::Password);
    m_gprsPin->setEchoMode(QLineEdit::Password);
    Finish(params);
    QWidget* ping = AddPage(gprsPages, "tbshPingServer");
    m_pingIp1 = ipEdit(Grid(ping), 0, "labPingIp1", "edPingServIp1");
    m_pingIp2 = ipEdit(Grid(ping), 1, "labPingIp2", "edPingServIp2");
    // The upper limits follow the types the values are saved to: 65535 fits the 16-bit interval,
    // 255 the 8-bit timeout and retries. Raising one of them would make the cast in
    // NextChangedEntity drop bits.
    m_pingInterval = AddNumber(Grid(ping), 2, "labPingInterval", "spedPingInterval", 1, 65535, 30);
    m_pingTimeout = AddNumber(Grid(ping), 3, "labPingTimeput", "spedPingTimeout", 1, 255, 5);
    m_pingRetries = AddNumber(Grid(ping), 4, "labPingRetries", "spedPingRetries", 1, 255, 1);
    Finish(ping);
    QWidget* operators = AddPage(gprsPages, "tbshOperator");
    const auto addCombo = [](QWidget* page, int row, const char* labelName, const char* name)
    {
        AddLabel(Grid(page), row, labelName);
        auto* combo = new QComboBox(page);
        combo->setObjectName(name);
        combo->setMinimumWidth(160);
        Grid(page)->addWidget(combo, row, 1);
        return combo;
    };
    m_operatorKind = addCombo(operators, 0, "labOperatorKind", "cbOperatorKind");
    m_operatorCountry = addCombo(operators, 1, "labOperatorCountry", "cbOperatorCountry");
    m_gprsOperator = addCombo(operators, 2, "labGprsOperator", "cbGprsOperator");
    m_operatorIdManual =
        AddNumber(Grid(operators), 3, "labOperatorIdManual", "edOperatorIdManual", 0, INT_MAX, 0);
    Finish(operators);
    // currentIndexChanged also fires when code sets the index, while activated fires for the
    // user's choice alone. That is why ShowGprs calls cbOperatorCountryChange itself before it
    // selects the operator.
    connect(m_operatorKind, &QComboBox::currentIndexChanged, this, [this] { cbOperatorKindChange(); });
    connect(m_operatorCountry, &QComboBox::activated, this, [this] { cbOperatorCountryChange(); });

    auto* mobitex = new QGroupBox(sheet);
    mobitex->setObjectName("grpbMobitex");
    m_useMobitex = new Forms::TRadioGroup(mobitex);
    m_useMobitex->setObjectName("rgUseMobitex");
    // The table ends with a row whose text is null. Each item carries its key, and both showing
    // and saving go by that key, so the order of the rows is free.
    for (const T_KeyedText* row = MobitexUseTexts; row->text; ++row)
        m_useMobitex->AddItem(Forms::FromBytes(row->text), row->key);
    (new QGridLayout(mobitex))->addWidget(m_useMobitex, 0, 0);

    auto* atp = new QGroupBox(sheet);
    atp->setObjectName("grpbAtpClass");
    auto* atpGrid = new QGridLayout(atp);
    AddLabel(atpGrid, 0, "labAtpClass");
    m_atpClass = new QComboBox(atp);
    m_atpClass->setObjectName("cbAtpClass");
    atpGrid->addWidget(m_atpClass, 0, 1);
    m_permanentPort = AddNumber(atpGrid, 1, "labPermanentPort", "edPermanentPort", 1, 65535, 31000);
    m_nonPermanentPort = AddNumber(atpGrid, 2, "labNonPermanentPort", "edNonPermanentPort", 1, 65535, 31001);
    connect(m_atpClass, &QComboBox::currentIndexChanged, this, [this] { cbOperatorKindChange(); });

    // Creates one group of eight edits and puts them into the member array passed in. Names count
    // from 1 and the array from 0, so EditMsn6 is m_msn[5].
    const auto numbers = [this, sheet](const char* name, const char* prefix, std::array<QLineEdit*, 8>& edits)
    {
        auto* group = new QGroupBox(sheet);
        group->setObjectName(name);
        auto* grid = new QGridLayout(group);
        for (int n = 1; n <= 8; ++n)
        {
            auto* edit = new QLineEdit(group);
            edit->setObjectName(QString("%1%2").arg(QLatin1String(prefix)).arg(n));
            edit->setMaxLength(numberLength);
            edit->setProperty("NumberEdit", true);
            edit->installEventFilter(this);
            // Fills two columns of four downwards: n = 6 gives row 5 % 4 = 1 and column 5 / 4 = 1,
            // to the right of n = 2.
            grid->addWidget(edit, (n - 1) % 4, (n - 1) / 4);
            edits[std::size_t(n - 1)] = edit;
        }
        return group;
    };
    QGroupBox* msn = numbers("GroupBoxMsnList", "EditMsn", m_msn);
    QGroupBox* clip = numbers("GroupBoxClipList", "EditClip", m_clip);

    layout->addWidget(net, 0, 0);
    layout->addWidget(servers, 1, 0);
    // The GPRS group spans rows 0 and 1, beside both the network and the server group. The empty
    // row 4 and column 2 take the spare room.
    layout->addWidget(gprs, 0, 1, 2, 1);
    layout->addWidget(mobitex, 2, 0);
    layout->addWidget(atp, 3, 0);
    layout->addWidget(msn, 2, 1);
    layout->addWidget(clip, 3, 1);
    layout->setRowStretch(4, 1);
    layout->setColumnStretch(2, 1);
}

// The entries are created without text; ShowNumbers writes their captions and expects all eight
// items to exist.
void TSystemConfigForm::BuildExtAccessTab()
{
    auto* sheet = new QWidget;
    sheet->setObjectName("TabSheetExtAccess");
    auto* grid = new QGridLayout(sheet);
    int column = 0;
    // The tuples hold the addresses of the two members, so the assignment through list sets
    // m_msnMask or m_clipMask itself and not a copy.
    for (auto [labelName, name, list] : {std::tuple{"labMsnMask", "chlbPppMsnMask", &m_msnMask},
                                         std::tuple{"labClipMask", "chlbPppClipMask", &m_clipMask}})
    {
        auto* label = new QLabel(sheet);
        label->setObjectName(labelName);
        *list = new QListWidget(sheet);
        (*list)->setObjectName(name);
        (*list)->setFixedSize(220, 170);
        // Each entry carries its bit of the mask: entry 1 has 1 << 0 = 1, entry 4 has 1 << 3 = 8
        // and entry 8 has 128, so the eight together fit one byte.
        for (int n = 1; n <= 8; ++n)
            AddCheckListItem(*list, "", std::intptr_t(1) << (n - 1));
        grid->addWidget(label, 0, column);
        grid->addWidget(*list, 1, column++);
    }
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(2, 1);
    PageControl()->addTab(sheet, "External access");
}

// Serves both lists and refreshes the mask captions along with the edits, since the captions
// repeat the numbers. Without a location the edits are emptied and the captions show the text for
// an empty slot.
void TSystemConfigForm::ShowNumbers(bool clip)
{
    std::array<QLineEdit*, 8>& edits = clip ? m_clip : m_msn;
    QListWidget* mask = clip ? m_clipMask : m_msnMask;
    for (unsigned n = 1; n <= 8; ++n)
    {
        const std::string number = !Location() ? std::string()
                                   : clip      ? Location()->Clip(n - 1)
                                               : Location()->Msn(n - 1);
        edits[n - 1]->setText(Forms::FromBytes(number));
        std::string text;
        // Slot 3 with the number 12345 reads "03 - 12345"; an empty slot gets text 11 in place of
        // the digits.
        TVynData::AppendFormat(text, "%02u - %s", n,
                               number.empty() ? FindText(SystemFormTexts, 11) : number.c_str());
        mask->item(int(n - 1))->setText(Forms::FromBytes(text));
    }
}

void TSystemConfigForm::ShowMsnList()
{
    ShowNumbers(false);
}

void TSystemConfigForm::ShowClipList()
{
    ShowNumbers(true);
}

// Handles the eight slots one by one and sends the whole list once at the end, and only if at
// least one number differs from what the location holds.
void TSystemConfigForm::StoreNumbers(bool clip)
{
    // The numbers belong to the location and go to the panel at once: only a user who may
    // change the configuration changes them.
    if (!Location() || !Main().HasRight(RIGHT_CHANGE_CONFIG))
        return;
    bool changed = false;
    for (unsigned n = 1; n <= 8; ++n)
    {
        const std::string text = Forms::ToBytes((clip ? m_clip : m_msn)[n - 1]->text());
        // A refused text costs a warning and leaves that slot's old number in the location; the
        // remaining slots are still stored.
        if (!IsPhoneNumber(text))
        {
            std::string message;
            TVynData::AppendFormat(message, FindText(SystemDialogTexts, 31), text.c_str());
            Message(message, MT_WARNING);
            continue;
        }
        // Skipping equal numbers keeps the changed flag false when nothing was edited, so the
        // panel is not sent a list it already has.
        if ((clip ? Location()->Clip(n - 1) : Location()->Msn(n - 1)) == text)
            continue;
        if (clip)
            Location()->SetClip(n - 1, text);
        else
            Location()->SetMsn(n - 1, text);
        changed = true;
    }
    if (!changed)
        return;
    // The send calls get no numbers passed, so the location has to be updated before this point.
    if (clip)
        Main().SendClipList();
    else
        Main().SendMsnList();
}

// Rejects a key by setting it to 0 and accepts it by leaving it alone. It judges one key against
// the text before that key takes effect, so StoreNumbers still checks the whole text. Backspace
// passes in every state.
void TSystemConfigForm::EditMsn1KeyPress(const QLineEdit* edit, char& key)
{
    if (std::uint8_t(key) == keyBackspace || !edit)
        return;
    const bool digit = key >= '0' && key <= '9';
    // An empty edit and a fully selected one count alike, because the key becomes the whole text;
    // only then is a star accepted. With "12" and nothing selected, "*" is dropped; with "12"
    // fully selected, it replaces the digits. Once the text starts with a star, even digits are
    // dropped.
    if (edit->text().isEmpty() || edit->selectedText() == edit->text())
    {
        if (!digit && key != '*')
            key = 0;
    }
    else if (edit->text().startsWith('*') || !digit)
        key = 0;
}

// Null means no location, no configuration or no such entity, and callers treat these alike. The
// Show methods only read through the pointer; edits go into the copy that NextChangedEntity makes.
TVynEntity* TSystemConfigForm::Companion(std::uint8_t kind, std::uint32_t number) const
{
    const TVynDB* configuration = Location() ? Location()->Configuration() : nullptr;
    return configuration ? configuration->FindEntity(T_VynClass(kind), number) : nullptr;
}

// dynamic_cast turns a null companion into null again, so a single test per server covers both a
// missing entity and one of an unexpected type.
void TSystemConfigForm::ShowServers()
{
    // Serves as the address of an absent server, so that ShowAddress needs no case for null.
    static constexpr std::uint8_t zero[4]{};
    const auto* vop = dynamic_cast<const TVynVopServer*>(Companion(VYN_CLASS_VOP_SERVER, 0));
    ShowAddress(m_vopIp, vop ? vop->Ip : zero);
    m_vopVsn->setText(vop ? Forms::FromBytes(vop->VopVsn) : QString());
    m_vopPort->setValue(vop ? vop->VopPortNr : TVynVopServerData::defaultPort);

    if (const auto* rms = dynamic_cast<const TVynRmsServer*>(Companion(VYN_CLASS_RMS_SERVER, 0)))
    {
        m_hostName->setText(Forms::FromBytes(rms->Hostname));
        ShowAddress(m_rmsIp, rms->Ip);
        m_rmsPort->setValue(rms->PortNr);
        m_rmsId->setText(Forms::FromBytes(rms->RmsId));
    }
    else
    {
        m_rmsIp->clear();
        m_rmsPort->setValue(4433);
        m_rmsId->clear();
    }

    const auto* update = dynamic_cast<const TVynUpdateSwServer*>(Companion(VYN_CLASS_UPDATE_SW_SERVER, 0));
    ShowAddress(m_updateIp, update ? update->Ip : zero);
    m_updatePort->setValue(update ? update->PortNr : 0);
    const auto* ntp = dynamic_cast<const TVynNtpServer*>(Companion(VYN_CLASS_NTP_SERVER, 0));
    ShowAddress(m_ntpIp, ntp ? ntp->Ip : zero);
    m_ntpDomain->setText(ntp ? Forms::FromBytes(ntp->DomainName) : QString());
    m_ntpPort->setValue(ntp ? ntp->PortNr : 0);
    const auto* uvs = dynamic_cast<const TVynUvsServer*>(Companion(VYN_CLASS_UVS_SERVER, 0));
    ShowAddress(m_uvsIp, uvs ? uvs->Ip : zero);
    m_uvsPort->setValue(uvs ? uvs->PortNr : 0);
}

// The WAN entity also supplies the 802.1x text. Without that entity an empty text is passed on, or
// the memo would keep what it showed before. For the LAN port just the on/off flag is shown.
void TSystemConfigForm::ShowNetwork()
{
    if (const auto* wan = dynamic_cast<const TVynEth*>(Companion(VYN_CLASS_ETH, wanNumber)))
    {
        ShowAddress(m_wan[0], wan->Ip);
        ShowAddress(m_wan[1], wan->Subnet);
        ShowAddress(m_wan[2], wan->DefaultGateway);
        // The DHCP client counts on ModelA alone, here as in the save: on another model a set flag
        // shows as unchecked and is stored as 0.
        m_dhcpEth0->setChecked(ModelA() && wan->Dhcp);
        m_use8021x0->setChecked(wan->Use8021x != 0);
        ShowDot1xText(wan->Cfg8021);
    }
    else
    {
        for (QLineEdit* edit : m_wan)
            edit->clear();
        m_dhcpEth0->setChecked(false);
        m_use8021x0->setChecked(false);
        ShowDot1xText(std::string());
    }
    if (const auto* lan = dynamic_cast<const TVynEth*>(Companion(VYN_CLASS_ETH, lanNumber)))
    {
        ShowAddress(m_lan[0], lan->Ip);
        ShowAddress(m_lan[1], lan->Subnet);
        ShowAddress(m_lan[2], lan->Eth1DhcpPoolStart);
        ShowAddress(m_lan[3], lan->Eth1DhcpPoolEnd);
        m_dhcpEth1->setChecked(lan->Dhcp != 0);
        m_use8021x1->setChecked(lan->Use8021x != 0);
    }
    else
    {
        for (QLineEdit* edit : m_lan)
            edit->clear();
        m_dhcpEth1->setChecked(false);
        m_use8021x1->setChecked(false);
    }
    // These must follow the setChecked calls above, which do not emit clicked. They bring the
    // enabled state of the address fields and the visibility of the 802.1x tab in line with the
    // new values.
    CheckBoxDhcpEth0Click();
    CheckBoxDhcpEth1Click();
    chbUse802_1x_1Click();
}

void TSystemConfigForm::ShowGprs()
{
    const auto* gprs = dynamic_cast<const TVynGprs*>(Companion(VYN_CLASS_GPRS, 0));
    // The presence of the entity is itself the answer to whether GPRS is supported: text 27 if
    // there is one, text 28 if not.
    m_supportedYesNo->setText(Forms::FromBytes(FindText(SystemDialogTexts, gprs ? 27 : 28)));
    if (!gprs)
    {
        for (QLineEdit* edit : {m_gprsApn, m_gprsUser, m_gprsPassword, m_gprsPin})
            edit->clear();
        return;
    }
    m_gprsApn->setText(Forms::FromBytes(gprs->Apn));
    m_gprsUser->setText(Forms::FromBytes(gprs->PppUserName));
    m_gprsPassword->setText(Forms::FromBytes(gprs->PppPassword));
    m_gprsPin->setText(Forms::FromBytes(gprs->PinCode));
    // The lookup goes by the value attached to the items, not by position. The default of -1
    // leaves the combo without a selection when the stored value is not in its list.
    m_operatorKind->setCurrentIndex(IndexOfObjectOrDefault(m_operatorKind, gprs->OperatorKind, -1));
    m_operatorCountry->setCurrentIndex(IndexOfObjectOrDefault(m_operatorCountry, gprs->OperatorCountry, -1));
    // The order matters: the country must be selected before the operator list is rebuilt for it,
    // and the operator after that, because the rebuild selects the first row.
    cbOperatorCountryChange();
    m_gprsOperator->setCurrentIndex(IndexOfObjectOrDefault(m_gprsOperator, gprs->OperatorIndex, -1));
    // The entity holds an unsigned 32-bit id and the spin box an int. The cap comes before the
    // cast, so 3000000000 shows as 2147483647 instead of turning negative.
    m_operatorIdManual->setValue(int(std::min<std::uint32_t>(gprs->OperatorIdManual, INT_MAX)));
    ShowAddress(m_pingIp1, gprs->PingServer1);
    ShowAddress(m_pingIp2, gprs->PingServer2);
    m_pingInterval->setValue(gprs->PingInterval);
    m_pingTimeout->setValue(gprs->PingReplyTimeout);
    m_pingRetries->setValue(gprs->PingNrOfRetries);
    // Selecting the kind that is already current emits no signal, so the visibility is brought up
    // to date here in any case.
    cbOperatorKindChange();
}

// The entity passed in is not used: what this tab shows comes from the companions of the open
// location.
void TSystemConfigForm::ShowCommunication(TVynEntity*)
{
    ShowServers();
    ShowNetwork();
    ShowGprs();
    if (const auto* mobitex = dynamic_cast<const TVynMobitex*>(Companion(VYN_CLASS_MOBITEX, 0)))
        m_useMobitex->SetItemIndex(m_useMobitex->IndexOfObject(mobitex->UseMobitex));
}

bool TSystemConfigForm::SaveEntity()
{
    // A save that stopped half-way (a refused commit) must not start the next one mid-way.
    m_changedEntityCursor = 0;
    return TConfigForm::SaveEntity();
}

// Walks the companions for a save, one per call. True with both pointers set hands out a pair,
// true with both null means this step has nothing to save, and false ends the walk. The cursor
// advances on skipped steps too, so the caller simply asks again. The edited copy belongs to the
// caller; the stored entity does not.
bool TSystemConfigForm::NextChangedEntity(TVynEntity*& stored, TVynEntity*& edited)
{
    stored = nullptr;
    edited = nullptr;
    const std::uint32_t step = m_changedEntityCursor++;
    // This also guards the table below: step is its index, and stepMobitex, which is 8, is the
    // last of its nine rows.
    if (step > stepMobitex)
        return false;
    static constexpr struct
    {
        std::uint8_t kind;
        std::uint32_t number;
    } companions[] = {
        {VYN_CLASS_VOP_SERVER, 0},  {VYN_CLASS_RMS_SERVER, 0}, {VYN_CLASS_UPDATE_SW_SERVER, 0},
        {VYN_CLASS_NTP_SERVER, 0},  {VYN_CLASS_UVS_SERVER, 0}, {VYN_CLASS_ETH, wanNumber},
        {VYN_CLASS_ETH, lanNumber}, {VYN_CLASS_GPRS, 0},       {VYN_CLASS_MOBITEX, 0},
    };
    TVynEntity* original = Companion(companions[step].kind, companions[step].number);
    // A companion the configuration lacks is skipped and not created, even if its controls hold
    // values.
    if (!original)
        return true;
    // The blank is created with the kind, type and index of the original and then takes over its
    // content. The controls overwrite just the fields they stand for, and the others keep their
    // stored values. Until release the unique_ptr owns the copy.
    std::unique_ptr<TVynEntity> copy(
        TVynEntity::Create(T_VynClass(original->Kind()), original->Type(), original->Index()));
    if (!copy)
        return true;
    *copy = *original;
    // Each case casts the copy to the type it fills. If the type does not match, the case changes
    // nothing and the plain copy is handed out.
    switch (step)
    {
    case stepVop:
        if (auto* vop = dynamic_cast<TVynVopServerData*>(copy.get()))
        {
            ReadAddress(m_vopIp, vop->Ip);
            // The edit takes digits only: a stored VSN with letters stays until it is typed over.
            if (ControlChanged(m_vopVsn))
                vop->SetVopVsn(Trimmed(m_vopVsn).c_str());
            vop->VopPortNr = std::uint16_t(m_vopPort->value());
        }
        break;
    case stepRms:
        if (auto* rms = dynamic_cast<TVynRmsServerData*>(copy.get()))
        {
            // Trimmed also puts the trimmed name back into the edit; the cut to 127 counts bytes
            // of the converted text.
            rms->SetHostname(Trimmed(m_hostName).substr(0, 127).c_str());
            ReadAddress(m_rmsIp, rms->Ip);
            rms->PortNr = std::uint16_t(m_rmsPort->value());
            rms->SetRmsId(Cut(m_rmsId, TVynRmsServerData::rmsIdLength).c_str());
            // The message does not stop the save: port 0 is already in the copy and goes out with
            // it. It is shown for the Ethernet models only.
            if (InSet(EthernetModels) && rms->PortNr == 0)
                Message(FindText(SystemFormTexts, 8), MT_ERROR, MB_OK);
        }
        break;
    // Both entities derive from TVynServerAddress, which holds the address and the port, so one
    // case serves both and the step picks the controls.
    case stepUpdate:
    case stepUvs:
        if (auto* server = dynamic_cast<TVynServerAddress*>(copy.get()))
        {
            ReadAddress(step == stepUpdate ? m_updateIp : m_uvsIp, server->Ip);
            server->PortNr = std::uint16_t((step == stepUpdate ? m_updatePort : m_uvsPort)->value());
        }
        break;
    case stepNtp:
        if (auto* ntp = dynamic_cast<TVynNtpServerData*>(copy.get()))
        {
            ReadAddress(m_ntpIp, ntp->Ip);
            ntp->DomainName = Forms::ToBytes(m_ntpDomain->text());
            ntp->PortNr = std::uint16_t(m_ntpPort->value());
        }
        break;
    case stepWan:
        if (auto* wan = dynamic_cast<TVynEthData*>(copy.get()))
        {
            ReadAddress(m_wan[0], wan->Ip);
            ReadAddress(m_wan[1], wan->Subnet);
            ReadAddress(m_wan[2], wan->DefaultGateway);
            wan->Dhcp = ModelA() && m_dhcpEth0->isChecked() ? 1 : 0;
            wan->Use8021x = m_use8021x0->isChecked() ? 1 : 0;
            // Taken from StoredDot1xText and not straight from the memo, which may show stars in
            // place of the password.
            wan->Cfg8021 = StoredDot1xText();
        }
        break;
    case stepLan:
        if (auto* lan = dynamic_cast<TVynEthData*>(copy.get()))
        {
            ReadAddress(m_lan[0], lan->Ip);
            ReadAddress(m_lan[1], lan->Subnet);
            std::fill(std::begin(lan->DefaultGateway), std::end(lan->DefaultGateway), std::uint8_t{0});
            ReadAddress(m_lan[2], lan->Eth1DhcpPoolStart);
            ReadAddress(m_lan[3], lan->Eth1DhcpPoolEnd);
            lan->Dhcp = m_dhcpEth1->isChecked() ? 1 : 0;
            lan->Use8021x = m_use8021x1->isChecked() ? 1 : 0;
        }
        break;
    case stepGprs:
        if (auto* gprs = dynamic_cast<TVynGprsData*>(copy.get()))
        {
            gprs->SetPppUserName(Cut(m_gprsUser, TVynGprsData::textLength).c_str());
            gprs->SetPppPassword(Cut(m_gprsPassword, TVynGprsData::textLength).c_str());
            gprs->SetApn(Cut(m_gprsApn, TVynGprsData::textLength).c_str());
            gprs->SetPinCode(Cut(m_gprsPin, TVynGprsData::pinLength).c_str());
            // Normalised before the read, so that the edits show the ping addresses in their
            // regular form once they are saved.
            NormalizeIpEdit(m_pingIp1);
            NormalizeIpEdit(m_pingIp2);
            ReadAddress(m_pingIp1, gprs->PingServer1);
            ReadAddress(m_pingIp2, gprs->PingServer2);
            gprs->PingInterval = std::uint16_t(m_pingInterval->value());
            gprs->PingReplyTimeout = std::uint8_t(m_pingTimeout->value());
            gprs->PingNrOfRetries = std::uint8_t(m_pingRetries->value());
            // The copy's own value is the default for a combo without a selection. A stored value
            // missing from its list is thus kept rather than replaced by 0.
            gprs->OperatorKind = std::uint8_t(
                ObjectAtOrDefault(m_operatorKind, m_operatorKind->currentIndex(), gprs->OperatorKind));
            gprs->OperatorCountry = std::uint8_t(ObjectAtOrDefault(
                m_operatorCountry, m_operatorCountry->currentIndex(), gprs->OperatorCountry));
            gprs->OperatorIndex = std::uint16_t(
                ObjectAtOrDefault(m_gprsOperator, m_gprsOperator->currentIndex(), gprs->OperatorIndex));
            // The spin box starts at 0, so the conversion to unsigned cannot wrap.
            gprs->OperatorIdManual = std::uint32_t(m_operatorIdManual->value());
        }
        break;
    // With no radio item selected the copy keeps the stored value, since there is no key to read.
    case stepMobitex:
        // Through the save like the others: the change right, the validation and the send.
        if (auto* mobitex = dynamic_cast<TVynMobitexData*>(copy.get());
            mobitex && m_useMobitex->ItemIndex() >= 0)
            mobitex->UseMobitex = std::uint8_t(m_useMobitex->ItemObject(m_useMobitex->ItemIndex()));
        break;
    default:
        break;
    }
    // Set only here, so that the early returns above leave both pointers null.
    stored = original;
    edited = copy.release();
    return true;
}

// Rebuilds the operator list for the selected country. Each item carries its row number i, which
// is what the save puts into OperatorIndex, so an index has a meaning only together with its
// country. The earlier operator selection is lost.
void TSystemConfigForm::cbOperatorCountryChange()
{
    m_gprsOperator->clear();
    const int index = m_operatorCountry->currentIndex();
    if (index < 0)
        return;
    const auto country = KovLibrary::E_GprsCountry(ObjectAtOrDefault(m_operatorCountry, index, 0));
    // Rows are requested from 0 upwards, and the null from FindGprsOperator is the only way out of
    // the loop.
    for (unsigned short i = 0;; ++i)
    {
        const KovLibrary::T_GprsOperator* row = KovLibrary::FindGprsOperator(country, i);
        if (!row)
            break;
        AddComboItem(m_gprsOperator, row->name, i);
    }
    // The first operator becomes the selection; a country without rows leaves none.
    m_gprsOperator->setCurrentIndex(m_gprsOperator->count() > 0 ? 0 : -1);
}

// Kind 1 shows the country and operator lists, kind 2 the manual id. Any other value, including
// the -1 for no selection, hides both sets. The kind is the value attached to the item, not its
// position.
void TSystemConfigForm::cbOperatorKindChange()
{
    QWidget* const country[] = {findChild<QWidget*>("labOperatorCountry"), m_operatorCountry,
                                findChild<QWidget*>("labGprsOperator"), m_gprsOperator};
    QWidget* const manual[] = {findChild<QWidget*>("labOperatorIdManual"), m_operatorIdManual};
    const int index = m_operatorKind->currentIndex();
    const std::intptr_t kind = ObjectAtOrDefault(m_operatorKind, index, -1);
    for (QWidget* control : country)
    {
        control->setEnabled(index >= 0);
        control->setVisible(kind == 1);
    }
    for (QWidget* control : manual)
    {
        control->setEnabled(index >= 0);
        control->setVisible(kind == 2);
    }
}

// With the DHCP client on, the fixed address, mask and gateway are locked. The disabled edits keep
// their text, and the save still reads them.
void TSystemConfigForm::CheckBoxDhcpEth0Click()
{
    if (ModelA())
        findChild<QWidget*>("pnlIpconfigEth0")->setEnabled(!m_dhcpEth0->isChecked());
}

// This box works the other way round from the WAN one: it is for the DHCP server, so the pool's
// start and end can be edited only while it is checked.
void TSystemConfigForm::CheckBoxDhcpEth1Click()
{
    for (const char* name : {"labDhcpStart", "labDhcpEnd", "EditDhcpStartEth1", "EditDhcpEndEth1"})
        findChild<QWidget*>(name)->setEnabled(m_dhcpEth1->isChecked());
}

// Worked out at each visit because the connection can change while the dialog is open. On ModelA
// the notice appears only when connected to a location whose version is below 2, 0x0A.
void TSystemConfigForm::TabSheetCommunicationShow()
{
    if (ModelA())
        findChild<QWidget*>("labUpdateServSupport")
            ->setVisible(Main().Connected() && Location() && !Location()->VersionAtLeast(2, 0x0A));
}
