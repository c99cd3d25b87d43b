/*
 * Offers the choice between ISDN and network as a small dialog that closes with the result of the
 * button clicked. The constructor builds the title and buttons, then FormCreate adds pictures and
 * caption and FormShow places the buttons. FormShow runs again at each show event, because the
 * model flag can be set after construction.
 */
#include "winvyn/shell/ConnectForm.h"

#include "platform/forms/Text.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynShell.h"

#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

TConnectForm::TConnectForm(bool oldImages, QWidget* parent) : QDialog(parent)
{
    setObjectName("ConnectForm");
    setWindowTitle("Connect to panel");
    // Three buttons of 75 and 80 to spare give a width of 305; the height is 60 + 64 = 124.
    setFixedSize(3 * buttonWidth + 80, buttonHeight + 64);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_labTitle = new QLabel(this);
    m_labTitle->setObjectName("LabTitle");
    m_labTitle->setAlignment(Qt::AlignCenter);
    QFont title = m_labTitle->font();
    title.setBold(true);
    title.setPointSize(title.pointSize() + 2);
    m_labTitle->setFont(title);
    layout->addWidget(m_labTitle);
    m_toolBar = new QWidget(this);
    m_toolBar->setObjectName("ToolBar");
    m_toolBar->setFixedHeight(buttonHeight + 8);
    layout->addWidget(m_toolBar);
    layout->addStretch(1);

    // Each row refers to the member pointer itself, so assigning row.button in the loop sets
    // m_btnIsdn and its siblings.
    struct
    {
        QToolButton*& button;
        const char* name;
        const char* caption;
        int result;
    } rows[] = {{m_btnIsdn, "BtnIsdn", "ISDN", MR_YES},
                {m_btnNetwork, "BtnNetwork", "Network", MR_NO},
                {m_btnCancel, "BtnCancel", "Cancel", MR_CANCEL}};
    for (auto& row : rows)
    {
        row.button = new QToolButton(m_toolBar);
        row.button->setObjectName(row.name);
        row.button->setText(row.caption);
        row.button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        row.button->setAutoRaise(true);
        row.button->setGeometry(0, 4, buttonWidth, buttonHeight);
        // The result is captured by value because rows is gone once the constructor returns.
        connect(row.button, &QToolButton::clicked, this, [this, result = row.result] { done(result); });
    }
    FormCreate(oldImages);
    FormShow();
}

void TConnectForm::FormCreate(bool oldImages)
{
    // images_New and images_Old: the system's pictures, the old set plainer.
    const QStyle::StandardPixmap pictures[2][3] = {
        {QStyle::SP_DriveNetIcon, QStyle::SP_ComputerIcon, QStyle::SP_DialogCancelButton},
        {QStyle::SP_DriveCDIcon, QStyle::SP_DirIcon, QStyle::SP_DialogCloseButton}};
    QToolButton* buttons[3] = {m_btnIsdn, m_btnNetwork, m_btnCancel};
    for (int i = 0; i < 3; ++i)
    {
        buttons[i]->setIcon(style()->standardIcon(pictures[oldImages ? 1 : 0][i]));
        buttons[i]->setIconSize(QSize(32, 32));
    }
    if (const char* caption = FindText(ConnectFormTexts, 1))
        setWindowTitle(Forms::FromBytes(caption));
    m_labTitle->setText(windowTitle());
}

void TConnectForm::FormShow()
{
    m_btnIsdn->setVisible(!m_modelSetA);
    QToolButton* buttons[3] = {m_btnIsdn, m_btnNetwork, m_btnCancel};
    int visibleWidth = 0;
    // isHidden tells an explicit hide; isVisible would be false for every button while the dialog
    // itself is not yet shown.
    for (QToolButton* button : buttons)
        if (!button->isHidden())
            visibleWidth += button->width();
    // In a width of 305, three buttons start at 40, which is (305 - 225) / 2, and two at 77,
    // rounded down.
    int left = (width() - visibleWidth) / 2;
    for (QToolButton* button : buttons)
        if (!button->isHidden())
        {
            button->move(left, button->y());
            left += button->width();
        }
}

void TConnectForm::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}
