/*
 * Records what the display draws, copies, prints and asks, so that a test can compare it
 * afterwards. The clipboard, print and message box fakes install themselves as the service when
 * constructed, so the display reaches them without being handed one. On destruction they set null
 * and not an earlier service, so two of one kind must not overlap in life. A recording context is
 * either passed in by the test or made by the print service.
 */
#pragma once

// Stand-ins for the drawing surface, clipboard, printers and message boxes, so the display's
// output can be checked without a window system.

#include "platform/win/Clipboard.h"
#include "platform/win/DeviceContext.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Printing.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Records every text call with its place and colours, and the pages of a document.
class TRecordingContext : public Platform::TDeviceContext
{
public:
    // Page and colours are those in force when the text was drawn, and later changes do not touch
    // the entry. Page 0 means that no page had been started.
    struct T_Text
    {
        int page;
        int x;
        int y;
        std::string text;
        Platform::COLORREF textColor;
        Platform::COLORREF backgroundColor;
    };

    explicit TRecordingContext(Platform::RECT clip = {0, 0, 800, 600}, Platform::SIZE cell = {8, 13})
        : m_clip(clip), m_cell(cell)
    {
    }

    Platform::COLORREF SetTextColor(Platform::COLORREF colour) override
    {
        return std::exchange(textColor, colour);
    }
    Platform::COLORREF SetBkColor(Platform::COLORREF colour) override
    {
        return std::exchange(backgroundColor, colour);
    }
    bool TextOut(int x, int y, const char* text, int length) override
    {
        // Takes exactly length characters and does not look for a terminating zero, so the text
        // may be a slice of a longer line.
        texts.push_back({pages, x, y, std::string(text, std::size_t(length)), textColor, backgroundColor});
        return true;
    }
    Platform::SIZE GetTextExtentPoint(const char*, int length) override
    {
        // A fixed cell makes positions easy to compute: 4 characters in the default cell are 32
        // wide and 13 high. The text itself is ignored.
        return {m_cell.cx * length, m_cell.cy};
    }
    Platform::RECT GetClipBox() override { return m_clip; }
    void FillRect(const Platform::RECT& rect, int brush) override { fills.push_back({rect, brush}); }
    // Start and end points share one list in call order, so a line from a to b is found as the two
    // entries a, b.
    void MoveTo(int x, int y) override { lines.push_back({x, y}); }
    void LineTo(int x, int y) override { lines.push_back({x, y}); }
    int StartDoc(const char* name) override
    {
        document = name;
        ++documents;
        return 1;
    }
    int EndDoc() override
    {
        ++documentsEnded;
        return 1;
    }
    // Pages count from 1, and the number returned is the one that later texts are filed under.
    int StartPage() override { return ++pages; }
    int EndPage() override { return ++pagesEnded; }

    // The texts drawn on one page, joined per line (by y), in order.
    std::vector<std::string> PageLines(int page) const
    {
        // The map orders the lines by y, whatever order they were drawn in, while the runs within
        // a line keep their drawing order and are not sorted by x. Runs "a" and "b" at y 26 give
        // one line "ab"; a line without text gives no entry.
        std::map<int, std::string> rows;
        for (const auto& t : texts)
            if (t.page == page)
                rows[t.y] += t.text;
        std::vector<std::string> result;
        for (auto& [y, text] : rows)
            result.push_back(text);
        return result;
    }

    Platform::COLORREF textColor{0};
    Platform::COLORREF backgroundColor{0xFFFFFF};
    std::vector<T_Text> texts;
    std::vector<std::pair<Platform::RECT, int>> fills;
    std::vector<Platform::POINT> lines;
    std::string document;
    int documents{0};
    int documentsEnded{0};
    int pages{0};
    int pagesEnded{0};

private:
    Platform::RECT m_clip;
    Platform::SIZE m_cell;
};

// Keeps what was put on it, format by format; installed for its lifetime.
class TFakeClipboard : public Platform::TClipboardService
{
public:
    TFakeClipboard() { Platform::SetClipboardService(this); }
    ~TFakeClipboard() override { Platform::SetClipboardService(nullptr); }

    bool Open(Platform::HWND) override
    {
        // Counts attempts, refused ones included, so a test has to look at closed or at the data
        // to see whether the open succeeded.
        ++opened;
        return openable;
    }
    bool Empty() override
    {
        data.clear();
        return true;
    }
    bool SetData(Platform::UINT format, const void* bytes, std::size_t size) override
    {
        // Copies size bytes, so a terminating zero counted in size is kept and has to be in the
        // expected string too.
        data[format] = std::string(static_cast<const char*>(bytes), size);
        return true;
    }
    bool Close() override
    {
        ++closed;
        return true;
    }

    bool openable{true};
    int opened{0};
    int closed{0};
    std::map<Platform::UINT, std::string> data;
};

// Printers by name; each context it makes is recorded and handed out.
class TFakePrintService : public Platform::TPrintService
{
public:
    TFakePrintService() { Platform::SetPrintService(this); }
    ~TFakePrintService() override { Platform::SetPrintService(nullptr); }

    std::vector<std::string> Printers() override { return printers; }
    std::unique_ptr<Platform::TDeviceContext> CreatePrinterContext(const std::string& printer,
                                                                   const Platform::DEVMODE* mode) override
    {
        requested.push_back(printer);
        colour = mode && mode->dmColor == Platform::DMCOLOR_COLOR;
        return Context();
    }
    std::unique_ptr<Platform::TDeviceContext> PrintDialog(Platform::HWND, unsigned* error) override
    {
        // The error is written in either case, so its pointer must not be null. No context with
        // error 0 is a plain cancel, no context with another value is a failure.
        ++dialogs;
        *error = dialogError;
        return dialogChooses ? Context() : nullptr;
    }

    std::vector<std::string> printers;
    std::vector<std::string> requested;
    bool colour{false};
    int dialogs{0};
    bool dialogChooses{false};
    unsigned dialogError{0};
    // Every context made, still alive after printing (owned here through a forwarder).
    std::vector<std::shared_ptr<TRecordingContext>> contexts;

private:
    // The caller owns the context it is given and may destroy it after printing, so it gets this
    // thin object while the recording lives on in contexts. A call that was not passed on here
    // would be missing from the recording.
    class TForwarder : public Platform::TDeviceContext
    {
    public:
        explicit TForwarder(std::shared_ptr<TRecordingContext> target) : m_target(std::move(target)) {}
        Platform::COLORREF SetTextColor(Platform::COLORREF c) override { return m_target->SetTextColor(c); }
        Platform::COLORREF SetBkColor(Platform::COLORREF c) override { return m_target->SetBkColor(c); }
        bool TextOut(int x, int y, const char* t, int n) override { return m_target->TextOut(x, y, t, n); }
        Platform::SIZE GetTextExtentPoint(const char* t, int n) override
        {
            return m_target->GetTextExtentPoint(t, n);
        }
        Platform::RECT GetClipBox() override { return m_target->GetClipBox(); }
        void FillRect(const Platform::RECT& r, int b) override { m_target->FillRect(r, b); }
        void MoveTo(int x, int y) override { m_target->MoveTo(x, y); }
        void LineTo(int x, int y) override { m_target->LineTo(x, y); }
        int StartDoc(const char* n) override { return m_target->StartDoc(n); }
        int EndDoc() override { return m_target->EndDoc(); }
        int StartPage() override { return m_target->StartPage(); }
        int EndPage() override { return m_target->EndPage(); }

    private:
        std::shared_ptr<TRecordingContext> m_target;
    };

    std::unique_ptr<Platform::TDeviceContext> Context()
    {
        contexts.push_back(std::make_shared<TRecordingContext>());
        return std::make_unique<TForwarder>(contexts.back());
    }
};

// Answers every box with a chosen button and remembers what was asked.
class TFakeMessageBoxes : public Platform::TMessageBoxService
{
public:
    TFakeMessageBoxes() { Platform::SetMessageBoxService(this); }
    ~TFakeMessageBoxes() override { Platform::SetMessageBoxService(nullptr); }

    int Show(Platform::HWND, const char* text, const char* caption, Platform::UINT type) override
    {
        // Text and caption are copied, so the entry outlives the caller's buffers; neither may be
        // null.
        shown.push_back({text, caption, type});
        return answer;
    }

    struct T_Box
    {
        std::string text;
        std::string caption;
        Platform::UINT type;
    };
    std::vector<T_Box> shown;
    int answer{Platform::IDOK};
};
