#pragma once

namespace KovLibrary
{

// Registers the module drivers and the bus makers with the device manager. Runs when the
// library is loaded; a test that replaced them calls it to put them back.
void RegisterModuleBus();
// Reads the bus keys and the bus-over-TCP settings from the library's configuration file, once;
// the bus makers call it before the first bus. A test calls it before it sets its own.
void ReadModuleBusSettings();

} // namespace KovLibrary
