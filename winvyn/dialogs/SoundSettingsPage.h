#pragma once

#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class QFileDialog;
class QLabel;
class QSpinBox;
class TShellPrompter;

// One frequency of a keypad's or card reader's sounds: its group box, label and edit, its
// name in a sound settings file and its factory value in Hz.
struct T_SoundField
{
    const char* group;
    const char* label;
    const char* edit;
    const char* fileName;
    std::uint16_t factory;
};

// The sounds page of the keypad and card reader dialogs: a frequency edit per sound, the
// factory settings, and sound settings files (.cfg, one NAME=value line per frequency) to
// save and load. A file that lacks a name or holds a value that is no frequency is refused
// as a whole: the edits keep what they showed.
class TSoundSettingsPage final : public QWidget
{
    Q_OBJECT
public:
    TSoundSettingsPage(std::vector<T_SoundField> fields, TShellPrompter& prompter, QWidget* parent = nullptr);

    std::uint16_t Value(std::size_t index) const;
    void SetValue(std::size_t index, std::uint16_t hz);
    QSpinBox* Edit(std::size_t index) const { return m_edits.at(index); }
    QLabel* VersionWarning() const { return m_versionWarning; }
    QFileDialog* SaveDialog() const { return m_saveDialog; }
    QFileDialog* OpenDialog() const { return m_openDialog; }

    void btnDefaultSndsClick();
    void btnSaveSndsClick();
    void btnLoadSndsClick();
    // The file operations behind the buttons; false (told through the prompter) on failure.
    [[nodiscard]] bool SaveFile(const std::string& path);
    bool LoadFile(const std::string& path);

private:
    std::vector<T_SoundField> m_fields;
    TShellPrompter& m_prompter;
    std::vector<QSpinBox*> m_edits;
    QLabel* m_versionWarning;
    QFileDialog* m_saveDialog;
    QFileDialog* m_openDialog;
};
