#pragma once

namespace KovLibrary
{

// Registers the module drivers and the bus makers with the device manager. Runs when the
// library is loaded; a test that replaced them calls it to put them back.
void RegisterModuleBus();

} // namespace KovLibrary
