/*
 * Shows one frequency edit per sound and moves the whole set to and from a settings file. m_fields
 * and m_edits run in parallel: index i names the same sound in both, and in Value and SetValue.
 * The buttons run a file dialog through the prompter and hand the chosen path to SaveFile or
 * LoadFile, which tell the user about failures themselves. LoadFile collects and checks the full
 * set before it touches an edit.
 */
#include "winvyn/dialogs/SoundSettingsPage.h"

#include "kov/runtime/FileReplacement.h"
#include "platform/forms/Text.h"
#include "winvyn/dialogs/DialogControls.h"
#include "winvyn/model/FileTexts.h"
#include "winvyn/model/VynData.h"
#include "winvyn/shell/ShellPrompter.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <charconv>
#include <fstream>
#include <map>

namespace
{
constexpr const char* fileFilter = "Config files (*.cfg);;All files (*.*)";
constexpr const char* badFileText =
    "Geluidsbestand \"%s\" niet geladen: elke frequentie moet er in staan als "
    "NAAM=waarde met een waarde van 0 tot 65535.";
constexpr const char* unwrittenFileText = "Geluidsbestand \"%s\" kan niet worden geschreven.";

QFileDialog* MakeFileDialog(QWidget* parent, const char* name, const char* title, bool save)
{
    auto* dialog = new QFileDialog(parent, title);
    dialog->setObjectName(name);
    dialog->setNameFilter(fileFilter);
    // A name typed without an extension gets this one: "tones" becomes "tones.cfg".
    dialog->setDefaultSuffix("cfg");
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving may name a file that does not exist yet; loading must pick one that does.
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    return dialog;
}

std::string Chosen(const QFileDialog* dialog)
{
    // An empty result means nothing was chosen, and both callers then stop without a message.
    const QStringList files = dialog->selectedFiles();
    return files.isEmpty() ? std::string() : files.first().toStdString();
}
} // namespace

TSoundSettingsPage::TSoundSettingsPage(std::vector<T_SoundField> fields, TShellPrompter& prompter,
                                       QWidget* parent)
    : QWidget(parent), m_fields(std::move(fields)), m_prompter(prompter)
{
    setObjectName("tbshSounds");
    auto* grid = new QGridLayout(this);
    for (std::size_t i = 0; i < m_fields.size(); ++i)
    {
        QGroupBox* box = NewGroupBox(this, m_fields[i].group, m_fields[i].fileName);
        QSpinBox* edit = NewSpinEdit(box, m_fields[i].edit, 0, 65535);
        GridOf(box)->addWidget(edit, 0, 0);
        GridOf(box)->addWidget(NewLabel(box, m_fields[i].label, "Hz"), 0, 1);
        grid->addWidget(box, int(i), 0);
        // Added in field order, which keeps the index the same in both vectors.
        m_edits.push_back(edit);
    }
    const int row = int(m_fields.size());
    m_versionWarning = NewLabel(this, "labVersionWarning", "");
    m_versionWarning->setWordWrap(true);
    grid->addWidget(m_versionWarning, row, 0, 1, 4);
    // The order counts: the connections below pick the buttons by index, 0 for the factory values,
    // 1 for save and 2 for load.
    const char* const buttons[] = {"btnDefaultSnds", "btnSaveSnds", "btnLoadSnds"};
    QPushButton* made[3];
    for (int i = 0; i < 3; ++i)
    {
        made[i] = new QPushButton(buttons[i], this);
        made[i]->setObjectName(buttons[i]);
        grid->addWidget(made[i], i, 1, Qt::AlignTop);
    }
    grid->setRowStretch(row + 1, 1);
    grid->setColumnStretch(2, 1);
    connect(made[0], &QPushButton::clicked, this, &TSoundSettingsPage::btnDefaultSndsClick);
    connect(made[1], &QPushButton::clicked, this, &TSoundSettingsPage::btnSaveSndsClick);
    connect(made[2], &QPushButton::clicked, this, &TSoundSettingsPage::btnLoadSndsClick);
    m_saveDialog = MakeFileDialog(this, "dlgSave", "Save file", true);
    m_openDialog = MakeFileDialog(this, "dlgOpen", "Open file", false);
    // Needs the edits in place, since it sets each one to its factory value.
    btnDefaultSndsClick();
}

std::uint16_t TSoundSettingsPage::Value(std::size_t index) const
{
    // The edit's range of 0 to 65535 fits the type. An index past the last sound makes at() throw
    // std::out_of_range.
    return std::uint16_t(m_edits.at(index)->value());
}

void TSoundSettingsPage::SetValue(std::size_t index, std::uint16_t hz)
{
    m_edits.at(index)->setValue(hz);
}

void TSoundSettingsPage::btnDefaultSndsClick()
{
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        SetValue(i, m_fields[i].factory);
}

void TSoundSettingsPage::btnSaveSndsClick()
{
    if (m_prompter.ExecModal(*m_saveDialog) != QDialog::Accepted)
        return;
    const std::string path = Chosen(m_saveDialog);
    if (path.empty() || !SaveFile(path))
        return;
    // Loading next starts at the file just saved; btnLoadSndsClick does the same for the save
    // dialog.
    m_openDialog->selectFile(QString::fromStdString(path));
}

void TSoundSettingsPage::btnLoadSndsClick()
{
    if (m_prompter.ExecModal(*m_openDialog) != QDialog::Accepted)
        return;
    const std::string path = Chosen(m_openDialog);
    if (path.empty() || !LoadFile(path))
        return;
    m_saveDialog->selectFile(QString::fromStdString(path));
}

bool TSoundSettingsPage::SaveFile(const std::string& path)
{
    std::string lines;
    // Gives lines such as NAME=440. LoadFile splits at the first '=', so a file name in the fields
    // must not contain one.
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        lines += std::string(m_fields[i].fileName) + '=' + std::to_string(Value(i)) + "\r\n";
    // The earlier file stays whole until the new one is.
    switch (KovLibrary::TFileReplacement::WriteFile(path, lines.data(), lines.size()))
    {
    case KovLibrary::TFileReplacement::T_Written::Done:
        return true;
    // Counts as saved: the user gets a warning, but the caller gets true and moves the open dialog
    // to this file.
    case KovLibrary::TFileReplacement::T_Written::Unsynced:
        m_prompter.MessageDlg(FileText(FT_UNSYNCED, path, 0), MT_WARNING, MB_OK);
        return true;
    case KovLibrary::TFileReplacement::T_Written::Not:
        break;
    }
    std::string text;
    TVynData::AppendFormat(text, unwrittenFileText, path.c_str());
    m_prompter.MessageDlg(text, MT_ERROR, MB_OK);
    return false;
}

bool TSoundSettingsPage::LoadFile(const std::string& path)
{
    std::map<std::string, std::string> values;
    // Binary mode leaves the line ends as they are on every platform; the loop strips the carriage
    // return, so files with and without it both load.
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (file && std::getline(file, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t equals = line.find('=');
        // emplace keeps the first value when a name comes twice. Names are compared exactly, so
        // "NAME =440" is stored with its space and does not match NAME. Names that no field asks
        // for are ignored.
        if (equals != std::string::npos)
            values.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    // Every value is checked before any is shown.
    std::vector<std::uint16_t> read;
    // Reading to the end sets eof. A file that could not be opened has failed without it, and so
    // is refused here.
    bool ok = file.eof() || file.good();
    for (std::size_t i = 0; ok && i < m_fields.size(); ++i)
    {
        const auto found = values.find(m_fields[i].fileName);
        unsigned value = 0;
        if (found != values.end())
        {
            const std::string& text = found->second;
            const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            // The number must fill the text to its end: "440" passes, "440Hz" stops at the H, "-1"
            // and an empty value do not parse, and "65536" parses but is too large.
            ok = !text.empty() && error == std::errc() && stop == text.data() + text.size() && value <= 65535;
        }
        else
            ok = false;
        read.push_back(std::uint16_t(value));
    }
    // With no fields the loop checks nothing, so a file without a single NAME=value line has to be
    // caught here.
    if (!ok || values.empty())
    {
        std::string text;
        TVynData::AppendFormat(text, badFileText, path.c_str());
        m_prompter.MessageDlg(text, MT_WARNING, MB_OK);
        return false;
    }
    for (std::size_t i = 0; i < read.size(); ++i)
        SetValue(i, read[i]);
    return true;
}
