#pragma once

#include "kov/console/Line.h"
#include "platform/win/DeviceContext.h"

#include <memory>

namespace KovLibrary
{

class TScreenBuffer;

// One printed document "Monitor output": the lines of the buffers added, one buffer after
// the other, laid out page by page with two lines of margin above and below. The page and
// the document end with the job.
class TDisplayPrintJob
{
public:
    TDisplayPrintJob(Platform::HDC dc, bool timeStamps);
    ~TDisplayPrintJob();
    TDisplayPrintJob(const TDisplayPrintJob&) = delete;
    TDisplayPrintJob& operator=(const TDisplayPrintJob&) = delete;

    // False when the printer refused the document or gave no character size: Add then
    // prints nothing.
    bool Started() const { return m_pageOpen; }
    // Every line of the buffer, continuing on the page the previous buffer left.
    void Add(TScreenBuffer& buffer);

    // The system print dialog; a failing dialog shows "Error %u getting printer". Null when
    // cancelled or failed.
    static std::unique_ptr<Platform::TDeviceContext> AskPrinter();

private:
    Platform::HDC m_dc;
    T_DrawParameters m_parameters;
    int m_top{0};
    bool m_pageOpen{false};
};

} // namespace KovLibrary
