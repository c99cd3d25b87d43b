#pragma once

class TVynDB;

// A small configuration to try the program with: the system, four areas, a bus module with
// eight inputs and four outputs on it, and three users. Built under the open location (the
// panel's model); fills an empty configuration.
void BuildSampleConfiguration(TVynDB& configuration);
