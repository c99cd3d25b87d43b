/*
 * Runs the print configuration form against the open model and compares its preview and its
 * printout with text built directly from the entities' own reports. Expected builds that text,
 * Trimmed and Body strip the padding a display adds, and Printed joins the lines a recording print
 * context received, so all sides can be compared as plain strings. Print services are swapped in
 * through one global setting, so a test must have its service in place before it presses print.
 * The remaining tests cover captions, dialog stacking, a full scroll back and the display frame's
 * scrolling and dragging.
 */
#include "ViewTestSupport.h"

#include "platform/forms/PainterContext.h"
#include "platform/forms/PlatformServices.h"
#include "tests/fixtures/FullConfiguration.h"
#include "tests/kov/console/DisplayFakes.h"
#include "tests/support/QtTestSupport.h"
#include "winvyn/model/kinds/VynUser.h"
#include "winvyn/views/DisplayFrame.h"
#include "winvyn/views/PrintConfigForm.h"
#include "winvyn/views/PrintConfigFormTexts.h"

#include <QCheckBox>
#include <QFile>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>

#include <filesystem>

namespace
{
// Lines without the blanks a display pads them with.
std::string Trimmed(const std::string& text)
{
    std::string result;
    std::size_t start = 0;
    while (start < text.size())
    {
        std::size_t end = text.find('\n', start);
        // A last line without a line break runs to the end of the text and gets a break below, so
        // texts that differ only in that compare equal.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // For "ab  " the last non-blank is at 1 and the erase starts at 2. On a line of blanks the
        // search gives npos, and npos + 1 wraps to 0, so the whole line is emptied.
        line.erase(line.find_last_not_of(' ') + 1);
        result += line + '\n';
        start = end + 1;
    }
    return result;
}

// The lines that hold text: the display pads its screen with empty ones.
std::string Body(const std::string& text)
{
    std::string body;
    std::size_t start = 0;
    while (start < text.size())
    {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // Only a line of length zero is dropped; one made of blanks counts as text. That is why
        // the callers run Trimmed first.
        if (end > start)
            body += text.substr(start, end - start) + '\n';
        start = end + 1;
    }
    return body;
}

// Every line a print produced, page after page.
std::string Printed(const TRecordingContext& context)
{
    std::string printed;
    for (int page = 1; page <= context.pages; ++page)
        for (const std::string& line : context.PageLines(page))
            printed += line + "\n";
    return printed;
}

// What the printout of the kinds in the preview's order should read: each entity's report,
// then a rule.
std::string Expected(const TVynDB& db, std::initializer_list<std::uint8_t> kinds)
{
    std::string text;
    // The order comes from PrintCategories, not from the caller's list, which only says which
    // kinds take part.
    for (const T_PrintCategory& category : PrintCategories)
    {
        if (std::find(kinds.begin(), kinds.end(), category.kind) == kinds.end())
            continue;
        const TVynList* list = db.GetList(T_VynClass(category.kind));
        // A kind without a list adds nothing and raises no failure, so a test that depends on a
        // kind being there must check that itself.
        for (const TVynEntity* entity = list ? list->First() : nullptr; entity; entity = entity->Next())
        {
            entity->Print(text, 0);
            text += "\n" + std::string(79, '-') + "\n";
        }
    }
    return text;
}

// The print dialog chooses a PDF file.
class TPdfPrintService final : public Platform::TPrintService
{
public:
    // Installs itself for as long as it lives. The destructor sets the service to null rather than
    // back to an earlier one, so two services must not overlap.
    explicit TPdfPrintService(std::string path) : m_path(std::move(path)) { Platform::SetPrintService(this); }
    ~TPdfPrintService() override { Platform::SetPrintService(nullptr); }
    std::vector<std::string> Printers() override { return {}; }
    std::unique_ptr<Platform::TDeviceContext> CreatePrinterContext(const std::string&,
                                                                   const Platform::DEVMODE*) override
    {
        return nullptr;
    }
    std::unique_ptr<Platform::TDeviceContext> PrintDialog(Platform::HWND, unsigned* error) override
    {
        *error = 0;
        // The context writes to the given path without showing a dialog; the zero error above goes
        // with a choice that was made.
        return Forms::TPrinterContext::ForPdf(QString::fromStdString(m_path));
    }

private:
    std::string m_path;
};
} // namespace

class PrintConfigForm : public TViewTest
{
protected:
    std::unique_ptr<TPrintConfigForm> MakeForm()
    {
        auto form = std::make_unique<TPrintConfigForm>(*main, location);
        form->resize(618, 563);
        return form;
    }
    // A click toggles the box, so a second call with the same name unchecks it. The name must
    // exist, as the result of the search is used without a test.
    static void Check(TPrintConfigForm& form, const char* name) { form.findChild<QCheckBox*>(name)->click(); }
};

TEST_F(PrintConfigForm, PreviewsTheCheckedCategoriesInTheirOrder)
{
    auto form = MakeForm();
    form->FormShow();
    // With no category checked, the preview may hold nothing but line breaks.
    EXPECT_EQ(Trimmed(form->PreviewText()).find_first_not_of('\n'), std::string::npos);

    Check(*form, "CheckBoxSystem");
    // Both sides are reduced alike, because the display pads its screen and the expected text has
    // empty lines of its own before the rules.
    EXPECT_EQ(Body(Trimmed(form->PreviewText())), Body(Trimmed(Expected(Db(), {2}))));

    // Areas come after the system whatever the order of the clicks; modules before both.
    Check(*form, "CheckBoxAreas");
    Check(*form, "CheckBoxDevices");
    EXPECT_EQ(Body(Trimmed(form->PreviewText())), Body(Trimmed(Expected(Db(), {1, 2, 3}))));
    EXPECT_EQ(form->findChild<QCheckBox*>("CheckBoxSystem")->text(), "Systemen");
    EXPECT_EQ(form->findChild<QToolButton*>("btnSelAll")->text(), "Selecteer alles");
    // Hidden with this model; the test with the full configuration expects the same box to be
    // checked by select all.
    EXPECT_FALSE(form->findChild<QCheckBox*>("CheckBoxBandits")->isVisibleTo(form.get()));
    form->show();
    Screenshot(form.get(), "PrintConfigForm.png");
    form->hide();
}

TEST_F(PrintConfigForm, EveryCaptionFitsItsControl)
{
    auto form = MakeForm();
    form->show();
    const QList<QAbstractButton*> controls = form->findChildren<QAbstractButton*>();
    // One button per category and three more. A control that is added or lost fails here instead
    // of escaping the loop unnoticed.
    ASSERT_EQ(controls.size(), qsizetype(printCategoryCount + 3));
    for (const QAbstractButton* control : controls)
    {
        const QStyle* style = control->style();
        // What the style draws beside the caption: a check box's indicator and spacing, a
        // button's frame on both sides and its margin.
        const int beside = qobject_cast<const QCheckBox*>(control)
                               ? style->pixelMetric(QStyle::PM_IndicatorWidth) +
                                     style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing)
                               : 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth) +
                                     style->pixelMetric(QStyle::PM_ButtonMargin);
        // A check box with a caption of 80 pixels, an indicator of 13 and a spacing of 6 needs 99
        // pixels of width.
        const int advance = QFontMetrics(control->font()).horizontalAdvance(control->text());
        EXPECT_FALSE(control->text().isEmpty()) << control->objectName().toStdString();
        EXPECT_LE(advance + beside, control->width())
            << control->objectName().toStdString() << " \"" << control->text().toStdString() << "\"";
    }
    Screenshot(form.get(), "PrintConfigFormCaptions.png");
    form->hide();
}

TEST_F(PrintConfigForm, SelectAllPrintsTheFullConfigurationAsItsReportsReadIncludingFog)
{
    Open(FullConfiguration::largestModel);
    {
        // The fixture's entities come as from a file: the window gives them no defaults.
        main->NewConfiguration();
        KovLibrary::TObserver* observer = TVynEntity::Observer();
        // The observer is shared by all entities, so it is taken off only while the fixture builds
        // and put back before the form is made.
        TVynEntity::SetObserver(nullptr);
        FullConfiguration::BuildFullConfiguration(Db());
        TVynEntity::SetObserver(observer);
    }
    auto form = MakeForm();
    form->btnSelAllClick();
    EXPECT_TRUE(form->findChild<QCheckBox*>("CheckBoxBandits")->isChecked());
    // Expected skips a missing list silently, so without this check the comparison could pass with
    // no bandits on either side.
    ASSERT_NE(Db().GetList(VYN_CLASS_BANDIT), nullptr);
    const std::string all = Expected(Db(), {1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 19, 15, 18, 30, 26, 27, 28, 29});

    TFakePrintService service;
    service.dialogChooses = true;
    form->BtnPrintClick();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    ASSERT_EQ(service.contexts.size(), 1u);
    EXPECT_GT(service.contexts[0]->pages, 100);
    const std::string printed = Body(Trimmed(Printed(*service.contexts[0])));
    // Compared inside EXPECT_TRUE so that a failure prints two sizes instead of a report of more
    // than a hundred pages.
    EXPECT_TRUE(printed == Body(Trimmed(all))) << printed.size() << " " << all.size();

    form->btnDeselAllClick();
    EXPECT_EQ(Trimmed(form->PreviewText()).find('['), std::string::npos);
}

TEST_F(PrintConfigForm, PrintsThePreviewPageByPageAndStarsPinsWithoutTheRight)
{
    auto* user = dynamic_cast<TVynUser*>(Add(VYN_CLASS_USER, 7));
    ASSERT_NE(user, nullptr);
    user->SetPin("4321");
    // 511 has the nine lowest bits set; without 256 it leaves 255, so just one right is missing.
    // It is set before the box is clicked, because the preview is written then.
    SetRights(511 & ~256u);
    auto form = MakeForm();
    Check(*form, "CheckBoxUsers");
    const std::string preview = Trimmed(form->PreviewText());
    EXPECT_EQ(preview.find("4321"), std::string::npos);
    EXPECT_NE(preview.find("****"), std::string::npos);

    TFakePrintService service;
    service.dialogChooses = true;
    form->BtnPrintClick();
    ASSERT_EQ(service.contexts.size(), 1u);
    // Matching the preview, which was just found to hide the pin, shows that the printout hides it
    // too.
    EXPECT_EQ(Body(Trimmed(Printed(*service.contexts[0]))), Body(preview));

    SetRights(511);
    // Writes the preview anew with the users box still checked, now under the restored rights.
    form->FormShow();
    EXPECT_NE(form->PreviewText().find("4321"), std::string::npos);
}

TEST_F(PrintConfigForm, PrintsToAPdfFileThroughThePrintDialog)
{
    auto form = MakeForm();
    form->btnSelAllClick();
    const std::string pdf = folder.path + "/printout.pdf";
    {
        TPdfPrintService service(pdf);
        form->BtnPrintClick();
    }
    // Checked after the block has ended: by then printing has returned and the service is
    // uninstalled.
    EXPECT_EQ(form->result(), QDialog::Accepted);
    QFile file(QString::fromStdString(pdf));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5).startsWith("%PDF"));
    EXPECT_GT(file.size(), 1000);
}

// The form stays on top: the print dialog it opens comes up above it, or the program looks
// frozen behind it.
TEST_F(PrintConfigForm, ThePrintDialogComesUpAboveTheForm)
{
    auto form = std::make_unique<TPrintConfigForm>(*main, location, main.get());
    form->btnSelAllClick();
    Forms::TQtPrintService printers;
    Platform::SetPrintService(&printers);
    T_OpenedDialog print;
    // exec() blocks, so the click is queued beforehand and runs once the form's own event loop
    // turns. The result is stored by reference and read after exec() returns.
    QTimer::singleShot(0, form.get(), [&] { print = FirstModalDialog([&] { form->BtnPrintClick(); }); });
    form->exec();
    // Must come before the local service goes out of scope, or the global setting would point at a
    // destroyed object.
    Platform::SetPrintService(nullptr);
    EXPECT_EQ(print.className, "QPrintDialog");
    EXPECT_EQ(print.parent, form.get());
    EXPECT_EQ(print.transientParent, form->windowHandle());
    EXPECT_TRUE(print.staysOnTop);
}

TEST_F(PrintConfigForm, PrintNeedsALocation)
{
    main->SetModified(false);
    main->MenuCloseLocationClick();
    ASSERT_EQ(main->CurrentLocation(), nullptr);
    main->BtnPrintClick(nullptr);
    EXPECT_TRUE(prompter.WasShown("Geen locatie geselecteerd!"));
}

TEST_F(PrintConfigForm, APreviewPastAFullScrollBackEndsWithItsLastLineAndTheBarReachesIt)
{
    auto form = MakeForm();
    form->show();
    KovLibrary::TDisplay& display = form->DisplayFrame()->Display();
    // 65635 lines, 100 more than the scroll back is expected to hold, so that it is full when the
    // preview is read.
    constexpr unsigned written = 65535 + 100;
    std::string text;
    for (unsigned n = 1; n <= written; ++n)
        text += "Regel " + std::to_string(n) + "\n";
    TVynEntity::WriteText(&display, text);

    const unsigned back = display.ScrollBack().Count();
    const unsigned lines = back + display.Screen().Count();
    ASSERT_EQ(back, 65535u);
    const std::string preview = form->PreviewText();
    // Each preview line ends with a line break, so the number of breaks must equal the scroll back
    // plus the screen.
    EXPECT_EQ(std::size_t(std::count(preview.begin(), preview.end(), '\n')), lines);
    const std::string body = Body(preview);
    // The leading line break makes the match cover the whole last line, "Regel 65635", and not
    // just the tail of another.
    EXPECT_TRUE(body.ends_with("\nRegel " + std::to_string(written) + "\n")) << body.substr(body.size() - 40);

    QScrollBar* bar = form->DisplayFrame()->ScrollBarUpDown();
    // The bar's range follows through events, so the test waits for it. The maximum is the number
    // of lines scrolled back, here 65535.
    EXPECT_TRUE(RunEventsUntil([&] { return bar->maximum() == int(back); }));
    EXPECT_EQ(bar->value(), bar->maximum());
    Screenshot(form.get(), "PrintConfigFormLongPreview.png");
    form->hide();
}

TEST_F(PrintConfigForm, PrintsEveryLineWrittenAfterTheScrollBackDroppedTheFirst)
{
    const std::string all = Expected(Db(), {1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 19, 15, 18, 30, 26, 27, 28, 29});
    TFakePrintService service;
    service.dialogChooses = true;
    auto whole = MakeForm();
    whole->btnSelAllClick();
    // The reference form must have kept every line; a count this far below a full scroll back
    // shows that nothing was dropped.
    ASSERT_LT(whole->DisplayFrame()->Display().ScrollBack().Count(), 1000u);
    whole->BtnPrintClick();

    auto cut = MakeForm();
    KovLibrary::TDisplay& display = cut->DisplayFrame()->Display();
    // Set before the categories are selected, so that lines are already dropped while the preview
    // is written.
    display.SetBufferSize(100);
    cut->btnSelAllClick();
    ASSERT_EQ(display.ScrollBack().Count(), 100u);
    const std::string preview = cut->PreviewText();
    const std::string first = all.substr(0, all.find('\n'));
    // Proves that the first line really is gone from the preview; otherwise the comparison below
    // would show nothing about dropped lines.
    ASSERT_EQ(preview.find(first), std::string::npos);
    cut->BtnPrintClick();
    EXPECT_EQ(cut->result(), QDialog::Accepted);

    // Page for page, text, place and colour, as a display that kept every line prints.
    ASSERT_EQ(service.contexts.size(), 2u);
    // Contexts are stored in the order of printing: the complete form printed first, the shortened
    // one second.
    const TRecordingContext& printed = *service.contexts[1];
    const TRecordingContext& kept = *service.contexts[0];
    EXPECT_GT(printed.pages, 1);
    EXPECT_EQ(printed.pages, kept.pages);
    // Fatal, because the loop uses one index for both lists.
    ASSERT_EQ(printed.texts.size(), kept.texts.size());
    for (std::size_t i = 0; i < printed.texts.size(); ++i)
    {
        const auto& a = printed.texts[i];
        const auto& b = kept.texts[i];
        ASSERT_TRUE(a.page == b.page && a.x == b.x && a.y == b.y && a.text == b.text &&
                    a.textColor == b.textColor && a.backgroundColor == b.backgroundColor)
            << i << ": " << a.text << " / " << b.text;
    }
    // Two printouts could agree and both be wrong, so the second is also held against the
    // entities' own reports.
    EXPECT_TRUE(Body(Trimmed(Printed(printed))) == Body(Trimmed(all)));
    // The preview still ends at the newest lines.
    EXPECT_EQ(cut->PreviewText(), preview);
    // Printing must leave the display's limit at 100, as it must leave the preview unchanged.
    EXPECT_EQ(display.ScrollBack().MaxLines(), 100u);
}

TEST_F(PrintConfigForm, FrameFollowsTheNewestLinesAndResizesOnlyFromLeftAndTop)
{
    QWidget holder;
    holder.resize(900, 600);
    // Owned by the holder, which deletes it when the test ends.
    auto* frame = new TDisplayFrame(&holder);
    frame->setGeometry(50, 50, 400, 300);
    holder.show();
    QScrollBar* bar = frame->ScrollBarUpDown();
    frame->WMLineCount(40);
    EXPECT_EQ(bar->maximum(), 40);
    EXPECT_EQ(bar->value(), 40);
    frame->FrameMouseWheelUp();
    EXPECT_EQ(bar->value(), 39);
    // A new line count moves the bar to the end even after the user has scrolled up: from 39 it
    // goes to 41, not 40.
    frame->WMLineCount(41);
    EXPECT_EQ(bar->value(), 41);

    // Points are in the frame's own coordinates, and each global position is worked out just
    // before its event, since the move may already have shifted the frame. sendEvent delivers at
    // once, so the geometry can be read right after a drag.
    auto drag = [&](QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent press(QEvent::MouseButtonPress, from, frame->mapToGlobal(from), Qt::LeftButton,
                          Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(frame, &press);
        QMouseEvent move(QEvent::MouseMove, to, frame->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         modifiers);
        QCoreApplication::sendEvent(frame, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, frame->mapToGlobal(to), Qt::LeftButton,
                            Qt::NoButton, modifiers);
        QCoreApplication::sendEvent(frame, &release);
    };
    // In a frame of 400 by 300, x 399 is the right edge and y 299 the bottom one; dragging either
    // must change nothing.
    drag({399, 150}, {420, 150});
    drag({200, 299}, {200, 330});
    EXPECT_EQ(frame->geometry(), QRect(50, 50, 400, 300));
    // The corner moves by -10 and -20 from 50, 50 to 40, 30, and the size grows by as much to 410
    // by 320. Right and bottom stay where they were: 40 + 410 and 50 + 400 both give 450.
    drag({1, 1}, {-10, -20});
    EXPECT_EQ(frame->geometry(), QRect(40, 30, 410, 320));
    // With Ctrl held, a drag from the middle moves the frame by the pointer's distance, 10 and 5,
    // and keeps its size.
    drag({100, 100}, {110, 105}, Qt::ControlModifier);
    EXPECT_EQ(frame->geometry(), QRect(50, 35, 410, 320));
}
