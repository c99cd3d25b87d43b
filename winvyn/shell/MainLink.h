#pragma once

#include <cstddef>
#include <string>

// What the main window asks of the panel link client. The link client implements it; tests
// hand the main window a fake. GUI thread only.
class TMainLink
{
public:
    virtual ~TMainLink() = default;

    // An upload is under way on this connection.
    virtual bool IsUploading() const = 0;
    virtual void SendPassword(const std::string& password) = 0;
    // The full download: every kind's query in one batch.
    virtual void StartDownload() = 0;
    // Forgets the kinds still being asked for.
    virtual void ClearQueriedKinds() = 0;
    // Closes the connection; the link reports it closed through the main queue.
    virtual void CloseConnection() = 0;
    // Text received from the panel, for the answer parser.
    virtual void ParseData(const char* data, std::size_t length) = 0;
};
