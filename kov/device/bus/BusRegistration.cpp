/*
 * Fills in what the bus code looks up at run time: a maker for each module type handled here, and
 * one each for RS-485 and IP slave buses. A static initialiser does it by calling
 * RegisterModuleBus at load. The bus makers read the settings before they construct anything, so a
 * new bus finds keys and tunnel settings loaded.
 */
#include "kov/device/bus/BusRegistration.h"

#include "kov/device/bus/DeviceManager.h"
#include "kov/device/bus/MbusIpSlave.h"
#include "kov/device/bus/MbusRs485.h"
#include "kov/device/drivers/MbusBandit.h"
#include "kov/device/drivers/MbusInput6Output4.h"
#include "kov/device/drivers/MbusInputModule.h"
#include "kov/device/drivers/MbusKeypad.h"
#include "kov/device/drivers/MbusMegaKeypadKey.h"
#include "kov/device/drivers/MbusMifareCardreader.h"
#include "kov/device/drivers/MbusOutputModule.h"
#include "kov/device/drivers/MbusPowerSupply.h"
#include "kov/device/drivers/MbusSingleDoorCtrl.h"

#include <mutex>

namespace KovLibrary
{
namespace
{
std::once_flag settingsRead;
} // namespace

// The settings are read from the library's configuration file when the first bus is made,
// not at load, so that loading the library writes no file.
void ReadModuleBusSettings()
{
    // A second caller waits here until the first has finished both loads, so no bus is made from
    // half-read settings. If a load throws, the next call tries again.
    std::call_once(settingsRead,
                   []
                   {
                       TMbusMessage::LoadDefaultKeys();
                       TMbusTunnel::LoadSettings();
                   });
}

namespace
{
TBusType* MakeRs485(TMessageQueue* reportQueue, unsigned char port)
{
    ReadModuleBusSettings();
    return new TMbusRs485(reportQueue, port);
}

TBusType* MakeIpSlave(TMessageQueue* reportQueue, const unsigned char* address)
{
    ReadModuleBusSettings();
    return new TMbusIpSlave(reportQueue, address);
}

// Each instantiation is a plain function that fits TDriverFactory, so a driver needs only a
// constructor taking serial and queue.
template <typename Driver> TBusDevice* Make(unsigned long serial, TMessageQueue* queue)
{
    return new Driver(serial, queue);
}

const bool registered = []
{
    RegisterModuleBus();
    return true;
}();
} // namespace

void RegisterModuleBus()
{
    (void)registered;
    // A new type needs its row in the table of BusDevice.cpp as well, because RegisterDriver
    // changes nothing for a type it does not find there.
    TBusDevice::RegisterDriver(0, &Make<TMbusBandit>);
    TBusDevice::RegisterDriver(1, &Make<TMbusInputModule>);
    TBusDevice::RegisterDriver(2, &Make<TMbusOutputModule>);
    TBusDevice::RegisterDriver(3, &Make<TMbusKeypad>);
    TBusDevice::RegisterDriver(4, &Make<TMbusPowerSupply>);
    // Types 2 and 9 share one driver class; Type() still tells them apart by the serial number.
    TBusDevice::RegisterDriver(9, &Make<TMbusOutputModule>);
    TBusDevice::RegisterDriver(10, &Make<TMbusInput6Output4>);
    TBusDevice::RegisterDriver(11, &Make<::TMbusMifareCardreader>);
    TBusDevice::RegisterDriver(12, &Make<TMbusSingleDoorCtrl>);
    TBusDevice::RegisterDriver(254, &Make<TMbusMegaKeypadKey>);
    TDeviceManager::SetRs485BusFactory(&MakeRs485);
    TDeviceManager::SetIpSlaveBusFactory(&MakeIpSlave);
}

} // namespace KovLibrary
