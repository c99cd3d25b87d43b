#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class QCheckBox;
class TDisplayFrame;
class TLocation;
class TMainFM;

namespace Platform
{
class TDeviceContext;
}

// The printout: categories of the open location's configuration chosen by check boxes, their
// text reports previewed in a display frame and printed through the print dialog (which
// offers a PDF file). Reads the configuration only. Modal; GUI thread only.
class TPrintConfigForm final : public QDialog
{
    Q_OBJECT
public:
    TPrintConfigForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);

    // Rebuilds the preview from the checked categories (also every check box's click).
    void FormShow();
    void PrintCategory(std::uint8_t kind, bool checked);
    void SetAllCategories(bool checked);
    void btnSelAllClick() { SetAllCategories(true); }
    void btnDeselAllClick() { SetAllCategories(false); }
    void BtnPrintClick();

    TDisplayFrame* DisplayFrame() const { return m_frame; }
    // The preview as text: every line of the display, blanks at the end cut.
    std::string PreviewText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Prints the written text again through the display in pieces its scroll-back holds,
    // then rebuilds the preview.
    void PrintWritten(Platform::TDeviceContext* dc);

    TMainFM& m_main;
    TLocation* m_location;
    TDisplayFrame* m_frame{nullptr};
    // Everything the preview wrote, which the display's scroll-back may no longer hold.
    std::string m_written;
};
