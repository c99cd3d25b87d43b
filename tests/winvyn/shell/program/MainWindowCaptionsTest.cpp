// Every caption of the main window whole and inside its bar, from the window's smallest width up,
// in both states of the connect button.

#include "ProgramTestSupport.h"

#include "winvyn/shell/Location.h"

#include <QLabel>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace
{
// The widest line's advance: side items carry captions of two lines.
int Advance(const QWidget& control, const QString& text)
{
    // Measured with the control's own font, since a style or a parent may give each control a
    // different one.
    const QFontMetrics metrics(control.font());
    int widest = 0;
    // Splitting at the line feed leaves the carriage return of a "\r\n" caption at the end of the
    // line; it is removed so that it adds nothing to the width.
    for (const QString& line : text.split('\n'))
        widest = std::max(widest, metrics.horizontalAdvance(QString(line).remove('\r')));
    return widest;
}

// The control must be a descendant of the ancestor, as mapTo requires. Controls at different
// depths can be compared only after both are brought into the same ancestor's coordinates.
QRect GeometryIn(const QWidget& control, const QWidget& ancestor)
{
    return QRect(control.mapTo(&ancestor, QPoint(0, 0)), control.size());
}

class MainWindowCaptions : public TProgramTest
{
protected:
    // The location gets its product and version before it is opened, and the window is shown last:
    // the checks need visible bars with a real layout.
    void SetUp() override
    {
        main = MakeMain();
        LogIn(*main);
        TLocation* location = main->CreateLocation(main->ProgramDb().Groups().First(), "Kantoor", "10.0.0.5");
        // The model with the widest name the product label can show.
        location->SetProduct(77);
        location->SetVersionRange(2);
        // These bytes come back in the caption as "v.02.41" once the window is connected.
        location->SetVersion(T_VynProductVersion{2, 0x41, {}});
        ASSERT_TRUE(main->OpenLocation(location));
        main->ShowConfigurationView();
        main->show();
    }

    void TearDown() override
    {
        if (main)
            main->hide();
    }

    // The events are processed so that the layout follows the new size before anything is
    // measured. The width is checked because a window refuses to go below its minimum. A failing
    // ASSERT leaves only this helper, not the test that called it.
    void Resize(int width)
    {
        main->resize(width, TMainFM::minimumClientHeight);
        QCoreApplication::processEvents();
        ASSERT_EQ(main->width(), width);
    }

    // Every button of the bar shows its whole caption (its advance with the frame and margin
    // the style draws beside it), lies wholly inside the bar and clear of the others.
    void ExpectButtonsFit(const char* barName, const std::string& state)
    {
        auto* bar = main->findChild<QWidget*>(barName);
        ASSERT_TRUE(bar && bar->isVisible()) << barName;
        const QList<QToolButton*> buttons = bar->findChildren<QToolButton*>();
        ASSERT_FALSE(buttons.isEmpty());
        for (const QToolButton* button : buttons)
        {
            const std::string name = state + " " + button->objectName().toStdString() + " \"" +
                                     button->text().toStdString() + "\"";
            const QStyle* style = button->style();
            // The frame counts on both sides, the margin once as a total. With a frame of 2 and a
            // margin of 6, a caption of 60 pixels needs a button of at least 70.
            const int beside = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth) +
                               style->pixelMetric(QStyle::PM_ButtonMargin);
            EXPECT_FALSE(button->text().isEmpty()) << name;
            EXPECT_LE(Advance(*button, button->text()) + beside, button->width()) << name;
            const QRect place = GeometryIn(*button, *bar);
            EXPECT_TRUE(bar->rect().contains(place)) << name;
            for (const QToolButton* other : buttons)
                EXPECT_TRUE(other == button || !place.intersects(GeometryIn(*other, *bar)))
                    << name << " overlaps " << other->objectName().toStdString();
        }
    }

    void ExpectLabelWhole(const char* name, const std::string& state)
    {
        auto* label = main->findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_LE(Advance(*label, label->text()), label->width()) << state << " " << name;
        // A label's geometry is relative to its parent, so it is compared with the parent's own
        // rectangle, which starts at 0,0.
        EXPECT_TRUE(label->parentWidget()->rect().contains(label->geometry())) << state << " " << name;
    }

    void ExpectEveryCaptionWhole(const std::string& state)
    {
        // A changed caption is laid out by a posted request, one nesting level per pass.
        for (int level = 0; level < 4; ++level)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        ExpectButtonsFit("TopToolBar", state);
        ExpectButtonsFit("SideToolBar", state);
        for (const char* name : {"labProduct", "labTypeVersion", "LabConnectStatus"})
            ExpectLabelWhole(name, state);

        // The bars are whole in the window: nothing that follows covers them.
        auto* top = main->findChild<QWidget*>("TopPanel");
        const QRect toolBar = GeometryIn(*main->findChild<QWidget*>("TopToolBar"), *top);
        EXPECT_TRUE(top->rect().contains(toolBar)) << state;
        // QRect::right() is the last column inside the rectangle, so a label starting directly
        // after the bar still passes, and one shared column fails.
        EXPECT_LT(toolBar.right(), GeometryIn(*main->findChild<QWidget*>("labProduct"), *top).left())
            << state;
        EXPECT_TRUE(
            top->rect().contains(GeometryIn(*main->findChild<QWidget*>("PanelConnectionState"), *top)))
            << state;
        const QRect side = GeometryIn(*main->findChild<QWidget*>("SideToolBar"), *main);
        EXPECT_LT(side.right(), GeometryIn(*main->findChild<QWidget*>("MdiArea"), *main).left()) << state;

        // One column of side items.
        const QList<QToolButton*> items =
            main->findChild<QWidget*>("SideToolBar")->findChildren<QToolButton*>();
        for (const QToolButton* item : items)
            EXPECT_EQ(item->width(), items.first()->width()) << state << " " << item->text().toStdString();
    }

    QString Caption(const char* name) const { return main->findChild<QToolButton*>(name)->text(); }
    int Width(const char* name) const { return main->findChild<QWidget*>(name)->width(); }
    void Screenshot(const std::string& file) const
    {
        main->grab().save(QString::fromStdString(KOV_TEST_BINARY_DIR "/" + file));
    }

    std::unique_ptr<TMainFM> main;
};

// One window goes through both widths and both states, so a layout that doesn't recover from an
// earlier size or caption is caught too.
TEST_F(MainWindowCaptions, EveryCaptionIsWholeFromTheSmallestWidthUpWhetherConnectedOrNot)
{
    Resize(TMainFM::minimumClientWidth);
    ASSERT_EQ(Caption("BtnConnect"), "Verbinden");
    // Kept from the unconnected state at the smallest width, and compared at that same width once
    // the caption has become "Verbreken".
    const int connectWidth = Width("BtnConnect");
    ExpectEveryCaptionWhole("1024, not connected");
    Screenshot("main-window-captions-1024.png");
    Resize(1600);
    ExpectEveryCaptionWhole("1600, not connected");

    // The product is in the upper 16 bits of the parameter: 77 << 16 carries model 77, the same
    // one the location has.
    main->OnLinkState(1, 77 << 16);
    ASSERT_EQ(Caption("BtnConnect"), "Verbreken");
    ASSERT_EQ(main->findChild<QLabel*>("labTypeVersion")->text(), "VYN128NX-B v.02.41");
    ExpectEveryCaptionWhole("1600, connected");
    Screenshot("main-window-captions-1600-connected.png");
    Resize(TMainFM::minimumClientWidth);
    ExpectEveryCaptionWhole("1024, connected");
    Screenshot("main-window-captions-1024-connected.png");
    EXPECT_EQ(Width("BtnConnect"), connectWidth) << "the buttons after it stay put";

    // Back to the first caption without a resize in between, so only the change of state can move
    // anything.
    main->OnLinkState(0, 0);
    ASSERT_EQ(Caption("BtnConnect"), "Verbinden");
    ExpectEveryCaptionWhole("1024, disconnected");
}
} // namespace
