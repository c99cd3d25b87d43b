/*
 * Keeps the connections of GE devices in the bus's own list, under the bus lock. Adding wraps a
 * device in a connection and reports it. Removing also moves the cursor, a plain pointer into the
 * same list, off the connection that goes.
 */
#include "kov/device/bus/GEbus.h"

#include "kov/console/Console.h"
#include "kov/net/BaseSocket.h"
#include "kov/net/SocketListener.h"
#include "kov/runtime/Clock.h"

namespace KovLibrary
{
namespace
{
TClassStatics geStatics(TGEbus::className);
}

TGEdevice::TGEdevice(TBusDevice* device) : TBaseClass(className), TBusConnection(device, 0) {}

TGEbus::TGEbus(TMessageQueue* reportQueue, const char*, unsigned char, unsigned char)
    : TBaseClass(className), TBusType(BUS_GE, reportQueue)
{
    geStatics.Enter();
    if (TConsole* console = geStatics.pConsole())
        console->AddInstance(this);
    geStatics.Print(2, "[TGEbus] Constructor\n");
}

TGEbus::~TGEbus()
{
    // Both run while the object is whole: from a base destructor, calls to ExecuteThread() and
    // Close() would no longer reach this class.
    Stop();
    Close();
    geStatics.Print(2, "[TGEbus] Destructor\n");
    if (TConsole* console = geStatics.pConsole())
        console->DeleteInstance(this);
    geStatics.Leave();
}

bool TGEbus::Add(TBusDevice* device, unsigned char)
{
    if (!device)
        return false;
    geStatics.Print(2, "[TGEbus] Add GE device\n");
    {
        TLockGuard guard(*this);
        // Checked before a connection is made: making one rebinds the device to it.
        if (Get(device->Index()))
            return false;
        AddConnection(new TGEdevice(device));
        geStatics.Print(2, "[TGEbus] Created new GE device\n");
    }
    // Sent after the lock is released; a null or duplicate device has returned before this and is
    // not reported.
    Report(MSG_DISCONNECT_INDICATION, TListElement::Index(), device);
    return true;
}

bool TGEbus::Remove(unsigned long serial)
{
    TLockGuard guard(*this);
    geStatics.Print(4, "[TGEbus] Remove GE device, after Lock ()\n");
    TBusConnection* connection = Get(serial);
    if (!connection)
        return false;
    geStatics.Print(4, "[TGEbus::Remove] Found device %d\n", static_cast<int>(serial));
    // The cursor moves before the connection goes, or it would dangle. After the last connection
    // Next() is null, and so is the cursor.
    if (connection == m_cursor)
    {
        geStatics.Print(4, "[TGEbus::Remove] Switch to next device %d\n", static_cast<int>(serial));
        m_cursor = static_cast<TGEdevice*>(connection->Next());
    }
    // Qualified, because a plain Remove would call this method again.
    return TElementList::Remove(static_cast<std::uint32_t>(serial));
}

void TGEbus::SetCursor(TGEdevice* cursor)
{
    TLockGuard guard(*this);
    m_cursor = cursor;
}

void TGEbus::ExecuteThread()
{
    geStatics.Print(7, "[TGEbus] ExecuteThread, before Lock () \n");
    TClock::Sleep(10);
}

bool TGEbus::ExecuteRead()
{
    geStatics.Print(7, "[TGEbus] Execute read\n");
    return true;
}

bool TGEbus::ExecuteWrite()
{
    geStatics.Print(7, "[TGEbus] ExecuteWrite\n");
    return true;
}

bool TGEbus::ExecuteException()
{
    geStatics.Print(1, "TGEbus::ExecuteException\n");
    return false;
}

void TGEbus::Close()
{
    if (Handle() == -1)
        return;
    // Taken off the listener before the handle is given up, so that no entry is left for a handle
    // this object no longer has.
    if (TSocketListener* listener = TBaseSocket::Listener())
        listener->Delete(this);
    SetBlocking();
    TakeHandle();
}

} // namespace KovLibrary
