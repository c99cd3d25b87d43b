/*
 * Edits a panel user's PIN, access method and options on top of the base dialog, and shows the
 * linked card as text. ShowEntity brings the working user into the controls and StoreEntity takes
 * them back; ShowPin and StorePin do the PIN's part, because its length depends on the connected
 * system. BtnNewClick settles a PIN before it calls NewEntity. Keys typed in the PIN and card
 * edits go through eventFilter first.
 */
#include "winvyn/dialogs/UserConfigForm.h"

#include "platform/forms/Text.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/kinds/VynCard.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/model/kinds/VynUser.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/TranslateForm.h"

#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

namespace
{
// Checked per key in eventFilter and not set as the edit's maximum length, which would cut the
// longer "name (number)" text. Selected characters don't count, as the key replaces them: with ten
// digits and three selected, seven remain and the key is let through.
constexpr int cardNumberDigits = 10;

// The PIN length the system sets: 6 with its lowest option bit, else 4.
int PinLength(const TVynEntity* system)
{
    // A null system or one of another kind fails the cast and so counts as 4 digits.
    const auto* record = dynamic_cast<const TVynSystemData*>(system);
    return record && (record->Options & 1) ? 6 : 4;
}

QGroupBox* MakeGroupBox(QWidget* parent, const char* name, QWidget* content)
{
    auto* box = new QGroupBox(parent);
    box->setObjectName(name);
    box->setFixedWidth(220);
    auto* layout = new QVBoxLayout(box);
    // The content arrives without a parent; from here the box owns it and deletes it.
    content->setParent(box);
    layout->addWidget(content);
    return box;
}

std::string Formatted(const char* format, const char* text)
{
    std::string result;
    TVynData::AppendFormat(result, format, text);
    return result;
}
} // namespace

TUserConfigForm::TUserConfigForm(TMainFM& main, TLocation* location, QWidget* parent)
    : TConfigForm(main, location, parent)
{
    setObjectName("TUserConfigForm");
    QWidget* sheet = TabSheetConfiguration();
    m_editPincode = new QLineEdit;
    m_editPincode->setObjectName("EditPincode");
    m_editPincode->setMaxLength(int(TVynUserData::pinLength));
    m_editPincode->installEventFilter(this);
    m_comboAccessMethod = new QComboBox;
    m_comboAccessMethod->setObjectName("ComboAccessMethod");
    m_editCardNr = new QLineEdit;
    m_editCardNr->setObjectName("EditCardNr");
    m_editCardNr->installEventFilter(this);
    auto* column = new QWidget(sheet);
    auto* boxes = new QVBoxLayout(column);
    boxes->setContentsMargins(0, 0, 0, 0);
    boxes->addWidget(MakeGroupBox(column, "GroupBoxPinCode", m_editPincode));
    boxes->addWidget(MakeGroupBox(column, "GroupBoxAccessMethod", m_comboAccessMethod));
    boxes->addWidget(MakeGroupBox(column, "GroupBoxCardNr", m_editCardNr));
    auto* pin0 = new QLabel(column);
    pin0->setObjectName("labPin0");
    boxes->addWidget(pin0);
    boxes->addStretch(1);
    static_cast<QGridLayout*>(sheet->layout())->addWidget(column, 0, 1, 2, 1);

    auto* options = new QWidget;
    options->setObjectName("TabSheetOptions");
    auto* optionsLayout = new QGridLayout(options);
    m_options = new QListWidget(options);
    m_options->setObjectName("chlbUserOptions");
    m_options->setFixedWidth(300);
    optionsLayout->addWidget(m_options, 0, 0);
    optionsLayout->setColumnStretch(1, 1);
    const QString wallpaper = Forms::FromBytes(main.ProgramFolder() + "/winvyn.bmp");
    if (QFile::exists(wallpaper))
        options->setStyleSheet(QString("#TabSheetOptions { background-image: url(%1); }").arg(wallpaper));
    PageControl()->addTab(options, "Opties");

    TranslateForm(this, UserConfigFormCaptions);
    ShowAreaList(true);
    const bool newer = location && location->InModelSet(ModelSetA);
    TStrings optionTexts;
    // m_optionMask is filled along with the texts, and StoreEntity later uses it to tell which
    // option bits this list may change.
    FillStringsFromTable(newer ? UserOptionTextsA : UserOptionTexts, optionTexts, &m_optionMask);
    for (int i = 0; i < optionTexts.Count(); ++i)
        AddCheckListItem(m_options, optionTexts.Strings(i), optionTexts.Objects(i));
    FillComboFromTable(m_comboAccessMethod, UserAccessMethods);
    SetWorkingEntity(new TVynUser(0, 0));
}

const TVynEntity* TUserConfigForm::UserSystem() const
{
    const TVynEntity* working = WorkingEntity();
    return working ? working->ConnectedEntity(VYN_CLASS_SYSTEM, 0) : nullptr;
}

void TUserConfigForm::ShowPin()
{
    const auto* user = dynamic_cast<const TVynUserData*>(WorkingEntity());
    std::string pin = user ? user->Pin : "";
    int length = int(TVynUserData::pinLength);
    if (const TVynEntity* system = UserSystem())
    {
        length = PinLength(system);
        if (pin.size() > std::size_t(length))
            pin.resize(std::size_t(length));
    }
    // Without the right to see user codes the PIN is typed blind and its hint is stars.
    const bool visible = Main().HasRight(RIGHT_VIEW_USER_CODES);
    m_editPincode->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
    // The limit has to be set before the text, since QLineEdit cuts new text to the limit in
    // force. With a limit of 4 left from an earlier user, a six-digit PIN would lose its last two
    // digits.
    m_editPincode->setMaxLength(length);
    m_editPincode->setText(Forms::FromBytes(pin));
    m_editPincode->setToolTip(Forms::FromBytes(PincodeText(pin.c_str())));
}

void TUserConfigForm::StorePin()
{
    auto* user = dynamic_cast<TVynUser*>(WorkingEntity());
    if (!user)
        return;
    const std::string remembered = user->Pin;
    const TVynEntity* system = UserSystem();
    const bool shownByFour = system && PinLength(system) == 4;
    // In 4-digit mode 123456 is shown as 1234. If the edit still says 1234, the remembered PIN
    // lets 123456 be stored again and not the short form.
    user->SetPin(PinToStore(remembered, Forms::ToBytes(m_editPincode->text()), shownByFour).c_str());
}

void TUserConfigForm::ShowEntity(TVynEntity* entity)
{
    TConfigForm::ShowEntity(entity);
    auto* user = entity ? dynamic_cast<TVynUser*>(WorkingEntity()) : nullptr;
    if (!user)
    {
        m_editPincode->clear();
        m_editPincode->setToolTip(QString());
        m_editCardNr->clear();
        m_comboAccessMethod->setCurrentIndex(1);
        MaskToCheckList(m_options, 0);
        return;
    }
    ShowPin();
    // The combo rows carry the method keys, so Method is looked up by key and not used as an
    // index. The default of -1 marks a key that is not in the table, such as 9; the first row's
    // key then replaces it and the user is told.
    const int method = IndexOfObjectOrDefault(m_comboAccessMethod, user->Method, -1);
    if (method >= 0)
        m_comboAccessMethod->setCurrentIndex(method);
    else
    {
        // Only the working copy is repaired: the stored user changes with the next save.
        m_comboAccessMethod->setCurrentIndex(0);
        user->Method = std::uint8_t(ObjectAtOrDefault(m_comboAccessMethod, 0, 1));
        Message(
            Formatted(FindText(UserFormTexts, 1), Forms::ToBytes(m_comboAccessMethod->itemText(0)).c_str()),
            MT_INFORMATION);
    }
    // The card text is for display: StoreEntity does not read this edit.
    const auto* card = dynamic_cast<const TVynCard*>(user->ConnectedEntity(VYN_CLASS_CARD, 0));
    if (card)
    {
        std::string text;
        TVynData::AppendFormat(text, "%s (%s)", card->Name(), card->CardNumber);
        m_editCardNr->setText(Forms::FromBytes(text));
    }
    else
        m_editCardNr->setText("-");
    MaskToCheckList(m_options, user->Options);
}

void TUserConfigForm::StoreEntity()
{
    TConfigForm::StoreEntity();
    auto* user = dynamic_cast<TVynUser*>(WorkingEntity());
    if (!user)
        return;
    StorePin();
    user->Method =
        std::uint8_t(ObjectAtOrDefault(m_comboAccessMethod, m_comboAccessMethod->currentIndex(), 1));
    // Bits outside the mask survive a save. With Options 0x85, mask 0x0F and ticks giving 0x02,
    // 0x80 is kept and the result is 0x82.
    user->Options = (user->Options & ~m_optionMask) | CheckListToMask(m_options);
}

void TUserConfigForm::BtnNewClick()
{
    const TVynDB* configuration = Location() ? Location()->Configuration() : nullptr;
    const TVynEntity* system = configuration ? configuration->FindEntity(VYN_CLASS_SYSTEM, 0) : nullptr;
    // The callback given to NewEntity sets the PIN only on a TVynUser, so a working entity of that
    // kind is put in place first. It stays there even if the prompt is cancelled.
    if (!dynamic_cast<TVynUser*>(WorkingEntity()))
        SetWorkingEntity(new TVynUser(0, 0));
    // Without a system the length is free, but the PIN field holds no more than six.
    const int length = system ? PinLength(system) : int(TVynUserData::pinLength);
    std::string pin;
    for (;;)
    {
        pin.clear();
        if (!Main().Prompter().InputQuery(FindText(UserFormTexts, 2), FindText(UserFormTexts, 3), pin))
            return;
        // With a system the length must match exactly, so 1234 is turned down where 6 digits are
        // set. Without one, shorter entries get past this test and go on to CheckPincode; a
        // refusal there also asks again.
        if (system ? pin.size() != std::size_t(length) : pin.size() > std::size_t(length))
        {
            std::string text;
            TVynData::AppendFormat(text, FindText(UserFormTexts, 4), length);
            Message(text, MT_WARNING);
            continue;
        }
        if (CheckPincode(pin.c_str(), nullptr, false, false))
            break;
    }
    // The PIN is captured by reference, so the callback must run before this method returns.
    NewEntity(
        [&pin](TVynEntity& working)
        {
            if (auto* user = dynamic_cast<TVynUser*>(&working))
                user->SetPin(pin.c_str());
        });
}

void TUserConfigForm::EditPincodeKeyPress(char& key)
{
    // The cast matters where char is signed: 0xE9 would be -23, below 32, and pass for a control
    // key. As 233 it is dropped.
    if (static_cast<unsigned char>(key) >= 32 && (key < '0' || key > '9'))
        key = 0;
}

bool TUserConfigForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && (watched == m_editPincode || watched == m_editCardNr))
    {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (text.size() == 1)
        {
            // Characters above 255 become 'x', which the digit test drops. Plain narrowing would
            // turn U+0131 into 0x31, the digit '1'.
            char key = text[0].unicode() < 256 ? char(text[0].unicode()) : 'x';
            EditPincodeKeyPress(key);
            // The card edit shows a longer text ("name (number)") but takes ten typed digits.
            if (key >= '0' && watched == m_editCardNr &&
                m_editCardNr->text().size() - m_editCardNr->selectedText().size() >= cardNumberDigits)
                key = 0;
            // Returning true consumes the event, so the edit never sees the key.
            if (!key)
                return true;
        }
    }
    return TConfigForm::eventFilter(watched, event);
}
