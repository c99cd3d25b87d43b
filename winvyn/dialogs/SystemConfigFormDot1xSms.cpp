// The system dialog's 802.1x tab (the WAN interface's supplicant text) and SMS tab (the
// system's SMS settings and phone book).

#include "platform/forms/Text.h"
#include "winvyn/dialogs/DlgEditPhone.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/dialogs/SystemConfigForm.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellPrompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include <cstdio>
#include <vector>

namespace
{
// Builds the 802.1x and SMS tabs and moves their values to and from the entities. The 802.1x text
// enters through ShowDot1xText, is kept unmasked in m_dot1xText and appears in the memo, with a
// starred password if the user may not view codes. StoredDot1xText picks the source for the save:
// the memo for users with that right, m_dot1xText for the others. The phone book goes from the
// system entity's SMS data into the grid and back; the buttons change the grid alone, and
// StorePhonebook puts the result into the entity.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again and the loop ends.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Strips spaces and tabs only. A blank text is handled first, because substr would throw if it
// were given npos as its start.
std::string Trim(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Takes off at most one quote at each end, and each end on its own. For a text of a single quote
// the first test removes it, and the second then finds an empty string.
std::string Unquoted(std::string value)
{
    if (!value.empty() && value.front() == '"')
        value.erase(0, 1);
    if (!value.empty() && value.back() == '"')
        value.pop_back();
    return value;
}

// Splits at \n and drops a \r before it. Because of the <= the part after the last \n counts as a
// line even when empty: "a\n" gives "a" and "", and an empty text gives one empty line.
// MaskDot1xPassword needs this to put the text together again with the same line breaks.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin <= text.size())
    {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        begin = end + 1;
    }
    return lines;
}

// A QTableWidget cell has no item until one is set, so a missing item reads as empty text.
QString Cell(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

// Reuses the item if the cell has one; a new item passes into the ownership of the table.
void SetCell(QTableWidget* grid, int row, int column, const QString& text)
{
    if (QTableWidgetItem* item = grid->item(row, column))
        item->setText(text);
    else
        grid->setItem(row, column, new QTableWidgetItem(text));
}
} // namespace

void TSystemConfigForm::BuildSmsTab()
{
    auto* sheet = new QWidget;
    sheet->setObjectName("tbshSms");
    auto* grid = new QGridLayout(sheet);
    auto* supervisionLabel = new QLabel(sheet);
    supervisionLabel->setObjectName("labGsmSupervisionTime");
    m_gsmSupervision = new QSpinBox(sheet);
    m_gsmSupervision->setObjectName("spinGsmSupervisionTime");
    m_gsmSupervision->setRange(1, 65535);
    auto* acFailLabel = new QLabel(sheet);
    acFailLabel->setObjectName("labAcFailMsg");
    m_acFailMsg = new QLineEdit(sheet);
    m_acFailMsg->setObjectName("edAcFailMsg");
    // The grid starts with one empty row, which stands for an empty phone book; StorePhonebook
    // recognises it. Column 0 holds the number and column 1 the name.
    m_phonebook = new QTableWidget(1, 2, sheet);
    m_phonebook->setObjectName("grdPhonebook");
    m_phonebook->setHorizontalHeaderLabels({Forms::FromBytes(FindText(SystemPhonebookTexts, 4)),
                                            Forms::FromBytes(FindText(SystemPhonebookTexts, 5))});
    m_phonebook->setColumnWidth(0, 150);
    m_phonebook->setColumnWidth(1, 150);
    m_phonebook->setFixedWidth(340);
    m_phonebook->verticalHeader()->hide();
    grid->addWidget(supervisionLabel, 0, 0);
    grid->addWidget(m_gsmSupervision, 0, 1);
    grid->addWidget(acFailLabel, 1, 0);
    grid->addWidget(m_acFailMsg, 1, 1);
    grid->addWidget(m_phonebook, 2, 0, 1, 2);
    int column = 2;
    for (auto [name, handler] :
         {std::pair{"btnAddPhonebookEntry", &TSystemConfigForm::btnAddPhonebookEntryClick},
          std::pair{"btnEditPhonebookEntry", &TSystemConfigForm::btnEditPhonebookEntryClick},
          std::pair{"btnDeletePhonebookEntry", &TSystemConfigForm::btnDeletePhonebookEntryClick}})
    {
        auto* button = new QPushButton(sheet);
        button->setObjectName(name);
        button->setFlat(true);
        // The handler is captured by value, as the loop variable is gone by the time the button is
        // clicked.
        connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        grid->addWidget(button, 2, column++, Qt::AlignTop);
    }
    // After the three buttons in columns 2 to 4, column is 5; stretching it keeps the buttons next
    // to the grid.
    grid->setColumnStretch(column, 1);
    PageControl()->addTab(sheet, "SMS");
}

void TSystemConfigForm::BuildDot1xTab()
{
    auto* sheet = new QWidget;
    sheet->setObjectName("tbsh802_1x");
    auto* grid = new QGridLayout(sheet);
    const auto label = [sheet, grid](const char* name, int row, int column)
    {
        auto* text = new QLabel(sheet);
        text->setObjectName(name);
        grid->addWidget(text, row, column);
    };
    label("labEapType", 0, 0);
    m_eapType = new QComboBox(sheet);
    m_eapType->setObjectName("cbEapType");
    // These texts are written into the generated configuration and searched for when one is read,
    // so they must match the value after "eap=" exactly.
    m_eapType->addItems({"MD5", "MSCHAPv2"});
    grid->addWidget(m_eapType, 0, 1);
    label("lab802_1_Login", 1, 0);
    m_dot1xLogin = new QLineEdit(sheet);
    m_dot1xLogin->setObjectName("ed802_1_Login");
    grid->addWidget(m_dot1xLogin, 1, 1);
    label("lab802_1_Password", 2, 0);
    m_dot1xPassword = new QLineEdit(sheet);
    m_dot1xPassword->setObjectName("ed802_1_Password");
    m_dot1xPassword->setEchoMode(QLineEdit::Password);
    grid->addWidget(m_dot1xPassword, 2, 1);
    auto* generate = new QPushButton(sheet);
    generate->setObjectName("btn802_1_CfgGen");
    connect(generate, &QPushButton::clicked, this, [this] { btn802_1_CfgGenClick(); });
    grid->addWidget(generate, 0, 2);
    m_allowManual = new QPushButton(sheet);
    m_allowManual->setObjectName("btn802_1_AllowManual");
    // The button's checked state is the only record of whether manual editing is on.
    m_allowManual->setCheckable(true);
    connect(m_allowManual, &QPushButton::clicked, this, [this] { btn802_1_AllowManualClick(); });
    grid->addWidget(m_allowManual, 1, 2);
    label("lab802_1_cfg", 3, 0);
    m_dot1xMemo = new QPlainTextEdit(sheet);
    m_dot1xMemo->setObjectName("memo802_1");
    QFont font("Courier New");
    font.setStyleHint(QFont::Monospace);
    m_dot1xMemo->setFont(font);
    grid->addWidget(m_dot1xMemo, 4, 0, 1, 4);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(4, 1);
    PageControl()->addTab(sheet, "802_1x");
    // Called last, when the button and the memo both exist. The button starts unchecked, so the
    // memo starts locked.
    btn802_1_AllowManualClick();
}

// Dot1xTemplate has to take three strings in the order eap, login, password.
std::string TSystemConfigForm::MakeDot1xConfig(const std::string& eap, const std::string& login,
                                               const std::string& password)
{
    // The first call only measures. For a result of 100 characters the buffer gets 101, as
    // snprintf also writes a closing zero, and the resize then drops that zero.
    const int size = std::snprintf(nullptr, 0, Dot1xTemplate, eap.c_str(), login.c_str(), password.c_str());
    std::string text(std::size_t(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), Dot1xTemplate, eap.c_str(), login.c_str(), password.c_str());
    text.resize(std::size_t(size));
    return text;
}

// The parser reads a value from a single line, between quotes and without escapes, so a quote or a
// line break inside it would not come back intact.
bool TSystemConfigForm::Dot1xFieldAllowed(const std::string& text)
{
    return text.find_first_of("\"\\\r\n") == std::string::npos;
}

// Changes login, password and eap only when their line is present, so the caller's values act as
// defaults. If a key occurs twice, the last one wins. The line identity="joe" loses its first 9
// characters and then the quotes, leaving joe. A line with a space before the equals sign is not
// recognised.
void TSystemConfigForm::ParseDot1xConfig(const std::string& text, std::string& eap, bool& eapFound,
                                         std::string& login, std::string& password)
{
    eapFound = false;
    for (const std::string& raw : Lines(text))
    {
        const std::string line = Trim(raw);
        if (line.rfind("eap=", 0) == 0)
        {
            eap = line.substr(4);
            eapFound = true;
        }
        else if (line.rfind("identity=", 0) == 0)
            login = Unquoted(line.substr(9));
        else if (line.rfind("password=", 0) == 0)
            password = Unquoted(line.substr(9));
    }
}

// Puts a star for each byte of the value but leaves the quotes and the indent: password="abc"
// becomes password="***". It accepts the same leading spaces and tabs as ParseDot1xConfig, so a
// password line found there is masked here.
std::string TSystemConfigForm::MaskDot1xPassword(const std::string& text)
{
    std::string masked;
    const std::vector<std::string> lines = Lines(text);
    for (std::size_t n = 0; n < lines.size(); ++n)
    {
        std::string line = lines[n];
        const std::size_t start = line.find_first_not_of(" \t");
        if (start != std::string::npos && line.compare(start, 9, "password=") == 0)
            for (std::size_t i = start + 9; i < line.size(); ++i)
                if (line[i] != '"')
                    line[i] = '*';
        masked += n ? "\n" + line : line;
    }
    return masked;
}

void TSystemConfigForm::ShowDot1xText(const std::string& stored)
{
    // Keeps the real text before the memo may get a masked one, so that a save by a user without
    // the right still has it.
    m_dot1xText = Replaced(stored, "\r\n", "\n");
    const bool mayView = Main().HasRight(RIGHT_VIEW_USER_CODES);
    m_dot1xMemo->setPlainText(Forms::FromBytes(mayView ? m_dot1xText : MaskDot1xPassword(m_dot1xText)));
    btn802_1_AllowManualClick();
    if (stored.empty())
        return;
    std::string eap;
    // The present field texts go in as starting values, because the parser leaves alone what it
    // does not find.
    std::string login = Forms::ToBytes(m_dot1xLogin->text());
    std::string password = Forms::ToBytes(m_dot1xPassword->text());
    bool eapFound = false;
    ParseDot1xConfig(m_dot1xText, eap, eapFound, login, password);
    // For a method that is not in the list findText gives -1, which leaves the combo without a
    // selection.
    if (eapFound)
        m_eapType->setCurrentIndex(m_eapType->findText(Forms::FromBytes(eap)));
    m_dot1xLogin->setText(Forms::FromBytes(login));
    m_dot1xPassword->setText(Forms::FromBytes(password));
}

std::string TSystemConfigForm::StoredDot1xText() const
{
    // Without right 256 the memo shows stars and cannot be edited: the text is the one read
    // or generated, never the stars.
    if (!Main().HasRight(RIGHT_VIEW_USER_CODES))
        return m_dot1xText;
    // With the right, the memo is the source, since edits made by hand are not copied into
    // m_dot1xText.
    return Replaced(Forms::ToBytes(m_dot1xMemo->toPlainText()), "\r\n", "\n");
}

void TSystemConfigForm::btn802_1_CfgGenClick()
{
    const std::string login = Forms::ToBytes(m_dot1xLogin->text());
    const std::string password = Forms::ToBytes(m_dot1xPassword->text());
    // Checked before anything is changed, so a refused login or password leaves the memo and
    // m_dot1xText as they were.
    if (!Dot1xFieldAllowed(login) || !Dot1xFieldAllowed(password))
    {
        Message(FindText(SystemDialogTexts, 30), MT_WARNING);
        return;
    }
    const std::string text = MakeDot1xConfig(Forms::ToBytes(m_eapType->currentText()), login, password);
    // The new text replaces the old one completely, including edits made by hand in the memo. The
    // entity gets it only with the save.
    m_dot1xText = Replaced(text, "\r\n", "\n");
    const bool mayView = Main().HasRight(RIGHT_VIEW_USER_CODES);
    m_dot1xMemo->setPlainText(Forms::FromBytes(mayView ? m_dot1xText : MaskDot1xPassword(m_dot1xText)));
}

// Editing needs both the right and the checked button. Without the right the memo may hold stars,
// and StoredDot1xText would ignore anything typed there.
void TSystemConfigForm::btn802_1_AllowManualClick()
{
    const bool mayView = Main().HasRight(RIGHT_VIEW_USER_CODES);
    m_allowManual->setEnabled(mayView);
    const bool manual = mayView && m_allowManual->isChecked();
    m_dot1xMemo->setEnabled(manual);
    m_dot1xMemo->setStyleSheet(manual ? "QPlainTextEdit { background: white; color: black; }"
                                      : "QPlainTextEdit { background: white; color: grey; }");
}

// The tab appears only for a model in Ieee8021xModels with the WAN box checked.
void TSystemConfigForm::chbUse802_1x_1Click()
{
    SetTabShown(findChild<QWidget*>("tbsh802_1x"), InSet(Ieee8021xModels) && m_use8021x0->isChecked());
}

// An entity that is not a system, or has no SMS data, leaves the tab as it is. StorePhonebook
// makes the same test and then writes nothing.
void TSystemConfigForm::ShowPhonebook(TVynEntity* entity)
{
    const auto* system = dynamic_cast<const TVynSystemData*>(entity);
    const TSmsSystemData* sms = system ? system->SmsData() : nullptr;
    if (!sms)
        return;
    m_gsmSupervision->setValue(int(std::min<std::uint32_t>(sms->GsmSupervisionTime, 65535)));
    m_acFailMsg->setText(Forms::FromBytes(sms->AcFailMsg));
    // Going through 0 rows deletes the old cells; setting the new count directly would keep the
    // items of the rows that remain.
    m_phonebook->setRowCount(0);
    m_phonebook->setRowCount(std::max<int>(1, int(sms->Phonebook.size())));
    for (int row = 0; row < int(sms->Phonebook.size()); ++row)
    {
        SetCell(m_phonebook, row, 0, Forms::FromBytes(sms->Phonebook[std::size_t(row)].PhoneNumber));
        SetCell(m_phonebook, row, 1, Forms::FromBytes(sms->Phonebook[std::size_t(row)].ContactName));
    }
}

// Rebuilds the phone book from the grid, so the order of the rows becomes the order of the
// entries.
void TSystemConfigForm::StorePhonebook(TVynEntity* working)
{
    auto* system = dynamic_cast<TVynSystemData*>(working);
    TSmsSystemData* sms = system ? system->SmsData() : nullptr;
    if (!sms)
        return;
    sms->GsmSupervisionTime = std::uint32_t(m_gsmSupervision->value());
    sms->AcFailMsg = Forms::ToBytes(m_acFailMsg->text());
    sms->Phonebook.clear();
    const int rows = m_phonebook->rowCount();
    for (int row = 0; row < rows; ++row)
    {
        const QString number = Cell(m_phonebook, row, 0);
        const QString name = Cell(m_phonebook, row, 1);
        // A single row with both cells empty is the placeholder and gives an empty phone book.
        if (rows == 1 && number.isEmpty() && name.isEmpty())
            break;
        sms->Phonebook.push_back({Forms::ToBytes(number), Forms::ToBytes(name)});
    }
}

// Edits the current row and returns true only after both cells are written. On false the grid is
// unchanged, which lets btnAddPhonebookEntryClick take its new row out again.
bool TSystemConfigForm::EditPhonebookEntry()
{
    const int row = m_phonebook->currentRow();
    if (row < 0)
        return false;
    TdlgEditPhone dialog(this);
    dialog.edName()->setText(Cell(m_phonebook, row, 1));
    dialog.edPhone()->setText(Cell(m_phonebook, row, 0));
    // The same dialog object is shown again after a refusal, so the user finds the typed texts
    // still there. Cancelling is the way out without valid input.
    for (;;)
    {
        if (Main().Prompter().ExecModal(dialog) != QDialog::Accepted)
            return false;
        const QString name = dialog.edName()->text().trimmed();
        const QString number = dialog.edPhone()->text().trimmed();
        if (name.isEmpty())
        {
            Message(FindText(SystemPhonebookTexts, 1), MT_INFORMATION);
            continue;
        }
        if (number.isEmpty())
        {
            Message(FindText(SystemPhonebookTexts, 2), MT_INFORMATION);
            continue;
        }
        bool unique = true;
        // The entry's own row is left out; otherwise an edit that keeps the name would be refused
        // as a duplicate.
        for (int other = 0; other < m_phonebook->rowCount(); ++other)
            if (other != row && Cell(m_phonebook, other, 1) == dialog.edName()->text())
            {
                Message(FindText(SystemPhonebookTexts, 3), MT_INFORMATION);
                unique = false;
            }
        if (!unique)
            continue;
        SetCell(m_phonebook, row, 1, name);
        SetCell(m_phonebook, row, 0, number);
        return true;
    }
}

// Relies on the added row being the current one, because both the editing and the removal after a
// cancel go by currentRow.
void TSystemConfigForm::btnAddPhonebookEntryClick()
{
    AddGridRow(m_phonebook);
    if (!EditPhonebookEntry())
        DeleteGridRow(m_phonebook, m_phonebook->currentRow());
}

// The result is not needed: after a cancel the row still has its old content.
void TSystemConfigForm::btnEditPhonebookEntryClick()
{
    EditPhonebookEntry();
}

void TSystemConfigForm::btnDeletePhonebookEntryClick()
{
    DeleteGridRow(m_phonebook, m_phonebook->currentRow());
}
