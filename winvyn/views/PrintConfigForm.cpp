#include "winvyn/views/PrintConfigForm.h"

#include "kov/console/DisplayPrintJob.h"
#include "platform/forms/Text.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/TranslateForm.h"
#include "winvyn/views/DisplayFrame.h"
#include "winvyn/views/PrintConfigFormTexts.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace
{
constexpr int columnX[] = {10, 152, 302};
constexpr int rowY[] = {12, 30, 48, 66, 84, 102, 120};

// The Dutch captions can be wider than their buttons: the font shrinks until the caption fits.
void FitCaption(QAbstractButton* button)
{
    constexpr int padding = 10;
    QFont font = button->font();
    if (font.pointSizeF() <= 0)
        return;
    bool smaller = false;
    while (font.pointSizeF() > 6 &&
           QFontMetrics(font).horizontalAdvance(button->text()) + padding > button->width())
    {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        smaller = true;
    }
    if (smaller)
        button->setFont(font);
}
} // namespace

TPrintConfigForm::TPrintConfigForm(TMainFM& main, TLocation* location, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_main(main), m_location(location)
{
    setObjectName("PrintConfigForm");
    setWindowTitle("Print Configuration");
    resize(618, 563);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(this);
    group->setObjectName("GroupBox");
    group->setFixedHeight(169);
    for (const T_PrintCategory& category : PrintCategories)
    {
        auto* box = new QCheckBox(group);
        box->setObjectName(category.name);
        const char* caption = category.kind < VYN_CLASS_COUNT ? ClassNames[40 + category.kind] : nullptr;
        box->setText(Forms::FromBytes(caption ? caption : ""));
        box->setGeometry(columnX[category.column - 1], rowY[category.row - 1], 140, 17);
        box->setVisible(category.visible);
        connect(box, &QCheckBox::clicked, this, &TPrintConfigForm::FormShow);
    }
    auto button = [&](auto* made, const char* name, int y, void (TPrintConfigForm::*handler)())
    {
        made->setObjectName(name);
        made->setText(name);
        // Wider than the 65 pixels of old: the Dutch captions are longer.
        made->setGeometry(514, y, 95, 22);
        connect(made, &QAbstractButton::clicked, this, handler);
    };
    button(new QToolButton(group), "btnSelAll", 20, &TPrintConfigForm::btnSelAllClick);
    button(new QToolButton(group), "btnDeselAll", 48, &TPrintConfigForm::btnDeselAllClick);
    button(new QPushButton(group), "BtnPrint", 84, &TPrintConfigForm::BtnPrintClick);
    layout->addWidget(group);
    m_frame = new TDisplayFrame(this);
    layout->addWidget(m_frame, 1);
    TranslateForm(this, PrintConfigFormCaptions);
    for (const char* name : {"btnSelAll", "btnDeselAll", "BtnPrint"})
        FitCaption(group->findChild<QAbstractButton*>(name));
}

void TPrintConfigForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TPrintConfigForm::FormShow()
{
    KovLibrary::TDisplay& display = m_frame->Display();
    display.Clear();
    display.ClearBuffer();
    m_written.clear();
    // PINs show only to a user who may see them.
    const TVynData::TSecretsHidden secrets(!m_main.HasRight(RIGHT_VIEW_USER_CODES));
    for (const T_PrintCategory& category : PrintCategories)
    {
        const auto* box = findChild<QCheckBox*>(category.name);
        PrintCategory(category.kind, box && box->isChecked());
    }
}

void TPrintConfigForm::PrintCategory(std::uint8_t kind, bool checked)
{
    TVynDB* configuration = m_location ? m_location->Configuration() : nullptr;
    const TVynList* list = configuration && checked ? configuration->GetList(T_VynClass(kind)) : nullptr;
    if (!list)
        return;
    std::string text;
    list->Print(text);
    TVynEntity::WriteText(&m_frame->Display(), text);
    m_written += text;
}

void TPrintConfigForm::SetAllCategories(bool checked)
{
    // Every box of the group, the hidden one too, then one rebuild.
    for (QCheckBox* box : findChild<QGroupBox*>("GroupBox")->findChildren<QCheckBox*>())
    {
        const QSignalBlocker quiet(box);
        box->setChecked(checked);
    }
    FormShow();
}

void TPrintConfigForm::BtnPrintClick()
{
    KovLibrary::TDisplay& display = m_frame->Display();
    // A full scroll-back may have dropped the first lines: the printout leaves none out.
    if (display.ScrollBack().Count() < display.ScrollBack().MaxLines())
        display.Print(false);
    else if (auto dc = KovLibrary::TDisplayPrintJob::AskPrinter())
        PrintWritten(dc.get());
    accept();
}

void TPrintConfigForm::PrintWritten(Platform::TDeviceContext* dc)
{
    KovLibrary::TDisplayPrintJob job(dc, false);
    if (!job.Started())
        return;
    KovLibrary::TDisplay& display = m_frame->Display();
    const std::uint16_t bufferSize = display.ScrollBack().MaxLines();
    // A piece of text makes at most as many lines as it has characters, so the scroll-back
    // keeps every line of a piece until it is printed and let go.
    constexpr std::uint16_t largest = std::numeric_limits<std::uint16_t>::max();
    constexpr std::size_t piece = largest / 2;
    display.SetBufferSize(largest);
    display.Clear();
    display.ClearBuffer();
    for (std::size_t at = 0; at < m_written.size(); at += piece)
    {
        TVynEntity::WriteText(&display, m_written.substr(at, piece));
        job.Add(display.ScrollBack());
        display.ClearBuffer();
    }
    job.Add(display.Screen());
    display.SetBufferSize(bufferSize);
    display.Clear();
    display.ClearBuffer();
    TVynEntity::WriteText(&display, m_written);
}

std::string TPrintConfigForm::PreviewText() const
{
    // Line by line through the lists: the display's 16-bit line count wraps once the
    // scroll-back is full, and looking each line up by number takes quadratic time.
    KovLibrary::TDisplay& display = m_frame->Display();
    std::string text;
    for (KovLibrary::TScreenBuffer* buffer : {&display.ScrollBack(), &display.Screen()})
    {
        KovLibrary::TLockGuard guard(*buffer);
        for (const KovLibrary::TLine* line = buffer->LineAt(1); line; line = line->Next())
        {
            std::string row = line->Text(false);
            row.erase(row.find_last_not_of(' ') + 1);
            text += row;
            text += '\n';
        }
    }
    return text;
}
