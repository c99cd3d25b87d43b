#include "winvyn/dialogs/ConfigForm.h"

constinit const T_KeyedText ConfigFormDialogTexts[] = {
    // The validation's texts that the common table (ConfigFormTexts) does not hold.
    {100, "The number of %s exceeds product limit."},
    {101, "(no device!)"},
    {102, "%s (v%s)"},
    {103, "Hoofd Pincode"},
    {104, "Installateurs Pincode"},
    {105, "Gebruikers pincode"},
    {0, nullptr},
};

constinit const T_CaptionText ConfigFormCaptions[] = {
    {"labAreas", "Blok toekenning"},
    {nullptr, nullptr},
};
