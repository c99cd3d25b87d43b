/*
 * Builds the shell's small windows in code: the about box, a popup with a moving gauge, the upload
 * progress bar and the notice that editing is disabled. The popup and the progress window are made
 * once and can be filled and shown again. The popup's timer runs between its show and hide events.
 * The progress window expects Restart() to set the scale before positions come in, and it redraws
 * just for steps large enough to see.
 */
#include "winvyn/shell/SmallWindows.h"

#include "platform/forms/Text.h"
#include "winvyn/shell/ShellTexts.h"
#include "winvyn/shell/TranslateForm.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdint>

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName("AboutForm");
    setWindowTitle("About");
    setFixedSize(329, 238);
    auto* icon = new QLabel(this);
    icon->setObjectName("ProgramIcon");
    icon->setGeometry(8, 8, 32, 32);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    QFont big("Serif", 32, QFont::Bold);
    auto* name = new QLabel("WinVyn", this);
    name->setObjectName("LabProductName");
    name->setFont(big);
    name->setGeometry(48, 40, 190, 60);
    auto* version = new QLabel(programVersionText, this);
    version->setObjectName("LabVersion");
    version->setFont(big);
    version->setGeometry(240, 40, 85, 60);
    auto* line = new QFrame(this);
    line->setObjectName("Bevel1");
    line->setFrameShape(QFrame::HLine);
    line->setGeometry(8, 120, 313, 4);
    auto* date = new QLabel(BuildDate(), this);
    date->setObjectName("LabDate");
    date->setGeometry(8, 132, 313, 24);
}

// This is the day this source file was compiled, so a build that does not recompile it keeps the
// older date.
QString TAboutForm::BuildDate()
{
    // __DATE__ is "Mmm dd yyyy", the day right-aligned in two characters.
    return QString::fromLatin1(__DATE__);
}

// The labels let mouse presses through to the form, so a press on the text or the icon counts as
// well.
void TAboutForm::mousePressEvent(QMouseEvent* event)
{
    QDialog::mousePressEvent(event);
    AboutPanelClick();
}

TPopupFm::TPopupFm(QWidget* parent) : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setObjectName("PopupFm");
    setWindowTitle("PopupFm");
    resize(564, 121);
    m_label = new QLabel(this);
    m_label->setObjectName("label1");
    m_label->move(labelLeft, 16);
    m_button = new QPushButton(this);
    m_button->setObjectName("btn1");
    m_button->setGeometry(564 - 92 - 8, 48, 92, 25);
    m_gauge = new QProgressBar(this);
    m_gauge->setObjectName("gauge1");
    m_gauge->setRange(0, 100);
    m_gauge->setTextVisible(false);
    m_gauge->setGeometry(0, 121 - 20, 564, 20);
    m_timer = new QTimer(this);
    m_timer->setObjectName("Timer1");
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &TPopupFm::Timer1Timer);
    // The button hides the window and does not destroy it, so ShowPopup can be called again.
    connect(m_button, &QPushButton::clicked, this, &QWidget::hide);
}

// Fits the window to the message, with the label's left margin repeated on the right. A label 400
// wide at x 20 gives a width of 440 and puts the 92 wide button at 340. adjustSize() has to come
// first, as the width is read from the label.
void TPopupFm::ShowPopup(const std::string& caption, const std::string& message,
                         const std::string& buttonCaption)
{
    setWindowTitle(Forms::FromBytes(caption));
    m_label->setText(Forms::FromBytes(message));
    m_label->adjustSize();
    m_button->setText(Forms::FromBytes(buttonCaption));
    const int width = m_label->width() + 2 * m_label->x();
    resize(width, height());
    m_button->move(width - m_button->width() - 8, m_button->y());
    m_gauge->setGeometry(0, height() - 20, width, 20);
    show();
}

void TPopupFm::Timer1Timer()
{
    // The value runs from 0 to 99 and then starts again at 0; at 100 ms a step one sweep takes ten
    // seconds.
    if (isVisible())
        m_gauge->setValue((m_gauge->value() + 1) % m_gauge->maximum());
}

void TPopupFm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void TPopupFm::hideEvent(QHideEvent* event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

TProgressBarFM::TProgressBarFM(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName("ProgressBarFM");
    setWindowTitle("Upload progress");
    resize(421, 20);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_gauge = new QProgressBar(this);
    m_gauge->setObjectName("ProgressBar");
    m_gauge->setRange(0, 100);
    m_gauge->setValue(50);
    m_gauge->setFormat("Dowload status %p%");
    layout->addWidget(m_gauge);
}

// Keeps the exact position but moves the bar only when it shows: at either end, on a step back, or
// after at least 1/200 of the range. With a maximum of 1000 and the bar at 100, position 104 is
// held back and 105 is drawn. The 64-bit product keeps large positions from overflowing.
void TProgressBarFM::SetPosition(int position)
{
    m_position = position;
    const int shown = m_gauge->value();
    const int range = m_gauge->maximum() - m_gauge->minimum();
    constexpr int visibleSteps = 200;
    if (position <= m_gauge->minimum() || position >= m_gauge->maximum() || position < shown ||
        (position - shown) * std::int64_t{visibleSteps} >= range)
        m_gauge->setValue(position);
}

// The value goes to 0 before the maximum changes, so that a smaller maximum does not find the old
// value out of range.
void TProgressBarFM::Restart(int maximum)
{
    m_position = 0;
    m_gauge->setValue(0);
    m_gauge->setMaximum(maximum);
}

void TProgressBarFM::SetCaptions(const std::string& caption, const std::string& progressText)
{
    setWindowTitle(Forms::FromBytes(caption));
    m_gauge->setTextVisible(true);
    // Qt replaces %p with the percentage, so "Upload " at 40 percent shows "Upload 40%". A %p, %v
    // or %m inside progressText would be replaced too.
    m_gauge->setFormat(progressText.empty() ? QString("%p%") : Forms::FromBytes(progressText) + "%p%");
}

void TProgressBarFM::ShowBelowDiagnostics(const QWidget* diagnostics)
{
    if (diagnostics && diagnostics->isVisible())
    {
        // The frame includes the title bar and borders, so the bar lands right under the whole
        // window: a frame at top 50 and 400 high puts it at 450.
        const QRect frame = diagnostics->frameGeometry();
        resize(frame.width(), height());
        move(frame.left(), frame.top() + frame.height());
    }
    else
    {
        // The width is set first because rect().center() below depends on it.
        resize(centredWidth, height());
        if (const QScreen* screen = QApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    show();
}

TEditDisabledForm::TEditDisabledForm(QWidget* parent) : QWidget(parent)
{
    setObjectName("EditDisabledForm");
    setWindowTitle("Editing disabled");
    // Closing deletes the window, so it must be created with new, and a pointer kept to it is no
    // longer valid after that.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(691, 300);
    auto* layout = new QVBoxLayout(this);
    QFont bold = font();
    bold.setBold(true);
    for (const char* name : {"labInfo1", "labInfo2"})
    {
        auto* label = new QLabel(this);
        label->setObjectName(name);
        label->setFont(bold);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    layout->addStretch();
    // Runs last, when the labels named in the caption table exist.
    TranslateForm(this, EditDisabledFormCaptions);
}
