/*
 * Creates named, preset Qt controls for dialogs and holds small helpers for their colours,
 * captions and key input. The builders that take a parent leave ownership with it, and the group
 * box and page builders install a grid that GridOf hands back later. CaptionOf may return null,
 * which the builders with a caption accept as an empty text. PaintShape and ShapeColour keep a
 * colour in the shape's palette, so the widget itself is the storage.
 */
#include "winvyn/dialogs/DialogControls.h"

#include "platform/forms/Text.h"
#include "winvyn/dialogs/LedColorForm.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/shell/MainFM.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

#include <cctype>

QGroupBox* NewGroupBox(QWidget* parent, const char* name, const char* caption)
{
    auto* box = new QGroupBox(Forms::FromBytes(caption ? caption : ""), parent);
    box->setObjectName(name);
    // A layout constructed with a widget installs itself on it, so the pointer need not be kept.
    new QGridLayout(box);
    return box;
}

QGridLayout* GridOf(QWidget* widget)
{
    // The cast is unchecked: the widget must have a grid layout, as those from NewGroupBox and
    // NewPage do.
    return static_cast<QGridLayout*>(widget->layout());
}

QLabel* NewLabel(QWidget* parent, const char* name, const char* caption)
{
    auto* label = new QLabel(Forms::FromBytes(caption ? caption : ""), parent);
    label->setObjectName(name);
    return label;
}

QSpinBox* NewSpinEdit(QWidget* parent, const char* name, int minimum, int maximum)
{
    auto* edit = new QSpinBox(parent);
    edit->setObjectName(name);
    edit->setRange(minimum, maximum);
    edit->setFixedWidth(80);
    return edit;
}

QComboBox* NewCombo(QWidget* parent, const char* name)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setMinimumWidth(220);
    return combo;
}

namespace
{
// Turns typed letters to upper case, as the code edits' character case does.
class TUpperValidator final : public QRegularExpressionValidator
{
public:
    explicit TUpperValidator(QObject* parent)
        : QRegularExpressionValidator(QRegularExpression("[A-Za-z]{0,2}"), parent)
    {
    }
    void fixup(QString& input) const override { input = input.toUpper(); }
    State validate(QString& input, int& position) const override
    {
        // The string is a reference that the line edit takes back, so a typed "a" appears as "A".
        // A digit fails the pattern and is refused.
        input = input.toUpper();
        return QRegularExpressionValidator::validate(input, position);
    }
};
} // namespace

QLineEdit* NewCodeEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMaxLength(2);
    edit->setFixedWidth(40);
    // The edit does not own a validator by setting it; making it a child ties their lifetimes.
    edit->setValidator(new TUpperValidator(edit));
    return edit;
}

QWidget* NewPage(QTabWidget* pages, const char* name, const char* caption)
{
    auto* page = new QWidget;
    page->setObjectName(name);
    new QGridLayout(page);
    // The page is made without a parent; adding it as a tab gives it one.
    pages->addTab(page, Forms::FromBytes(caption ? caption : ""));
    return page;
}

QTreeWidget* NewReportList(QWidget* parent, const char* name, int secondWidth)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(name);
    // The second column must exist before its width can be set.
    list->setColumnCount(2);
    list->setRootIsDecorated(false);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setColumnWidth(0, 60);
    list->setColumnWidth(1, secondWidth);
    list->setUniformRowHeights(true);
    return list;
}

QFrame* NewColourShape(QWidget* parent, const char* name)
{
    auto* shape = new QFrame(parent);
    shape->setObjectName(name);
    shape->setFrameShape(QFrame::Box);
    shape->setAutoFillBackground(true);
    shape->setFixedSize(60, 25);
    return shape;
}

void PaintShape(QFrame* shape, std::uint32_t panelWord)
{
    QPalette colours = shape->palette();
    // Only the low three bytes count: 0xFF123456 paints red 0x56, green 0x34, blue 0x12, and
    // ShapeColour then returns 0x00123456.
    colours.setColor(QPalette::Window, QColor(int(panelWord & 0xFF), int((panelWord >> 8) & 0xFF),
                                              int((panelWord >> 16) & 0xFF)));
    shape->setPalette(colours);
}

std::uint32_t ShapeColour(const QFrame* shape)
{
    const QColor colour = shape->palette().color(QPalette::Window);
    return std::uint32_t(colour.red()) | std::uint32_t(colour.green()) << 8 |
           std::uint32_t(colour.blue()) << 16;
}

void SetWallpaper(QWidget* page, const std::string& programFolder)
{
    const QString wallpaper = Forms::FromBytes(programFolder + "/winvyn.bmp");
    // The #name selector limits the image to the page; a bare rule would reach its child widgets
    // too. The page therefore needs its object name first.
    if (QFile::exists(wallpaper))
        page->setStyleSheet(QString("#%1 { background-image: url(%2); }").arg(page->objectName(), wallpaper));
}

std::string EditText(const QLineEdit* edit)
{
    return Forms::ToBytes(edit->text());
}

TledColorForm& ColourPicker(TMainFM& main, QWidget* owner, std::unique_ptr<TledColorForm>& own)
{
    if (TledColorForm* shared = TledColorForm::Instance())
        return *shared;
    // Made on first use and reused on later calls, as long as the caller passes the same pointer.
    if (!own)
        own = std::make_unique<TledColorForm>(&main.Prompter(), owner);
    return *own;
}

const char* CaptionOf(const T_CaptionText* table, const char* name)
{
    // The table ends at a row with a null name, and a null table has no rows. The first match
    // wins, whatever the case: "BTNOK" finds "btnOk".
    for (const T_CaptionText* row = table; row && row->name; ++row)
        if (QString(row->name).compare(name, Qt::CaseInsensitive) == 0)
            return row->text;
    return nullptr;
}

QGridLayout* AddFieldsGrid(QWidget* sheet)
{
    auto* fields = new QWidget(sheet);
    auto* grid = new QGridLayout(fields);
    grid->setContentsMargins(0, 0, 0, 0);
    // Column 1, spanning rows 0 to 2, which leaves column 0 free beside it.
    GridOf(sheet)->addWidget(fields, 0, 1, 3, 1, Qt::AlignTop | Qt::AlignLeft);
    return grid;
}

QLineEdit* AddTopPanelEdit(QWidget* topPanel, int& position, const char* labelName, const char* caption,
                           const char* editName, int width)
{
    // The top panel must already have a box layout; the cast does not check it.
    auto* row = static_cast<QBoxLayout*>(topPanel->layout());
    auto* edit = new QLineEdit(topPanel);
    edit->setObjectName(editName);
    edit->setEnabled(false);
    edit->setFixedWidth(width);
    // Each insert moves the position on, so starting at 0 puts the label at 0 and the edit at 1,
    // and the next pair starts at 2.
    row->insertWidget(position++, NewLabel(topPanel, labelName, caption));
    row->insertWidget(position++, edit);
    return edit;
}

void DropNonDigit(char& key)
{
    // The unsigned value is needed: isdigit is undefined for negative arguments, and a byte above
    // 127 could otherwise pass as a control code. Codes below 32, such as backspace, are kept.
    const auto c = static_cast<unsigned char>(key);
    if (c >= 32 && !std::isdigit(c))
        key = 0;
}

void DropNonLetter(char& key)
{
    const auto c = static_cast<unsigned char>(key);
    if (c >= 32 && !std::isalpha(c))
        key = 0;
}
