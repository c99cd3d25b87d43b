/*
 * Starts a printer document, measures one character cell to learn how many lines fit on a page,
 * then prints buffers line after line, changing pages when one is full. m_parameters carries the
 * count of lines drawn and the height reached from one Add to the next, so buffers share pages.
 * m_pageOpen gates Add, while a non-null m_dc means the document must still be ended.
 */
#include "kov/console/DisplayPrintJob.h"

#include "kov/console/ScreenBuffer.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Printing.h"

#include <algorithm>
#include <cstdio>

namespace KovLibrary
{

TDisplayPrintJob::TDisplayPrintJob(Platform::HDC dc, bool timeStamps) : m_dc(dc)
{
    if (!m_dc || m_dc->StartDoc("Monitor output") <= 0)
    {
        m_dc = nullptr;
        return;
    }
    const Platform::SIZE cell = m_dc->GetTextExtentPoint("O", 1);
    const Platform::RECT page = m_dc->GetClipBox();
    // Without a usable cell size the divisions below cannot be done. m_dc stays set and m_pageOpen
    // false, so Add prints nothing and the destructor still ends the document.
    if (cell.cx <= 0 || cell.cy <= 0)
        return;
    m_parameters.lineHeight = std::uint16_t(cell.cy);
    m_parameters.charWidth = std::uint16_t(cell.cx);
    m_parameters.firstColumn = 0;
    m_parameters.timeStamps = timeStamps;
    // Two lines of margin above and below on every page, so that no line runs off the paper.
    m_parameters.rows = std::int16_t(std::max(1, (page.bottom - page.top) / cell.cy - 4));
    m_parameters.columns = std::int16_t((page.right - page.left) / cell.cx);
    m_top = page.top + 2 * cell.cy;
    m_dc->StartPage();
    m_parameters.linesDrawn = 0;
    m_parameters.y = m_top;
    m_pageOpen = true;
}

TDisplayPrintJob::~TDisplayPrintJob()
{
    if (!m_dc)
        return;
    if (m_pageOpen)
        m_dc->EndPage();
    m_dc->EndDoc();
}

void TDisplayPrintJob::Add(TScreenBuffer& buffer)
{
    if (!m_pageOpen)
        return;
    unsigned line = 1;
    while (line <= buffer.Count())
    {
        if (m_parameters.linesDrawn >= m_parameters.rows)
        {
            m_dc->EndPage();
            m_dc->StartPage();
            m_parameters.linesDrawn = 0;
            m_parameters.y = m_top;
        }
        // Progress is read from linesDrawn: going from 10 to 35 moves line on by 25. No progress
        // ends the loop, which would otherwise ask for the same line forever.
        const unsigned before = m_parameters.linesDrawn;
        buffer.Draw(m_dc, m_parameters, line);
        if (m_parameters.linesDrawn == before)
            break;
        line += m_parameters.linesDrawn - before;
    }
}

std::unique_ptr<Platform::TDeviceContext> TDisplayPrintJob::AskPrinter()
{
    if (auto dc = Platform::PrintDlg(nullptr))
        return dc;
    if (const unsigned error = Platform::CommDlgExtendedError())
    {
        char text[64];
        std::snprintf(text, sizeof text, "Error %u getting printer", error);
        Platform::MessageBox(nullptr, text, "Error!", Platform::MB_OK | Platform::MB_ICONWARNING);
    }
    return nullptr;
}

} // namespace KovLibrary
