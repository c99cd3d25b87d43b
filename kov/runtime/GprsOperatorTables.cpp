/*
 * Looks up mobile network operators in constant tables, either by country and position or by
 * numeric network code. Each country has its own list, closed by an end row, and one table of
 * pointers, subscripted by country, joins the lists. Both lookups walk rows until the end row, so
 * they need no list lengths. They return pointers into these tables, which last as long as the
 * program and must not be freed; null means no match.
 */
#include "kov/runtime/GprsOperators.h"

namespace KovLibrary
{

namespace
{
// clang-format off
constexpr T_GprsOperator netherlands[] = {
    {GprsNetherlands, 0, 20408, "KPN Telecom"},
    {GprsNetherlands, 1, 20404, "Vodafone"},
    {GprsNetherlands, 2, 20402, "Tele2"},
    {GprsNetherlands, 3, 20412, "Telfort (O2)"},
    {GprsNetherlands, 4, 20416, "T-Mobile (Ben)"},
    {GprsNetherlands, 5, 20420, "Orange"},
    {gprsListEnd, 6, 0, nullptr},
};

// The stored index repeats the row's place and the end row takes the next number, so here rows 0
// to 2 are operators and 3 closes the list. A row added or removed means renumbering those after
// it.
constexpr T_GprsOperator belgium[] = {
    {GprsBelgium, 0, 20601, "Belgacom Mobile"},
    {GprsBelgium, 1, 20620, "KPN Orange (BASE)"},
    {GprsBelgium, 2, 20610, "Mobistar"},
    {gprsListEnd, 3, 0, nullptr},
};

// Rows are not sorted by id, so a search must scan them. An operator with several network codes
// has a row for each, with the id in its name to tell them apart.
constexpr T_GprsOperator brazil[] = {
    {GprsBrazil, 0, 72424, "Amazonia Celular"},
    {GprsBrazil, 1, 72416, "Brazil Telecom"},
    {GprsBrazil, 2, 72405, "Claro"},
    {GprsBrazil, 3, 72402, "TIM ID 72402"},
    {GprsBrazil, 4, 72403, "TIM ID 72403"},
    {GprsBrazil, 5, 72404, "TIM ID 72404"},
    {GprsBrazil, 6, 72408, "TIM ID 72408"},
    {GprsBrazil, 7, 72431, "TNL PCS (Oi)"},
    {GprsBrazil, 8, 72406, "VIVO ID 72406"},
    {GprsBrazil, 9, 72410, "VIVO ID 72410"},
    {GprsBrazil, 10, 72411, "VIVO ID 72411"},
    {GprsBrazil, 11, 72423, "VIVO ID 72423"},
    {gprsListEnd, 12, 0, nullptr},
};

constexpr T_GprsOperator czechRepublic[] = {
    {GprsCzechRepublic, 0, 23002, "O2 (Eurotel)"},
    {GprsCzechRepublic, 1, 23001, "T-Mobile"},
    {GprsCzechRepublic, 2, 23003, "Vodafone"},
    {gprsListEnd, 3, 0, nullptr},
};

// Network codes below 10 keep two digits in the id: 20801 is 208 * 100 + 1, and 20800 is network
// code 0.
constexpr T_GprsOperator france[] = {
    {GprsFrance, 0, 20820, "Bouygues ID 20820"},
    {GprsFrance, 1, 20821, "Bouygues ID 20821"},
    {GprsFrance, 2, 20888, "Bouygues ID 20888"},
    {GprsFrance, 3, 20800, "Orange ID 20800"},
    {GprsFrance, 4, 20801, "Orange ID 20801"},
    {GprsFrance, 5, 20802, "Orange ID 20802"},
    {GprsFrance, 6, 20810, "SFR ID 20810"},
    {GprsFrance, 7, 20811, "SFR ID 20811"},
    {GprsFrance, 8, 20813, "SFR ID 20813"},
    {gprsListEnd, 9, 0, nullptr},
};

constexpr T_GprsOperator greece[] = {
    {GprsGreece, 0, 20201, "Cosmote"},
    {GprsGreece, 1, 20209, "Q-TELECOM"},
    {GprsGreece, 2, 20205, "Vodafone/Panafone"},
    {GprsGreece, 3, 20210, "WIND Hellas"},
    {gprsListEnd, 4, 0, nullptr},
};

constexpr T_GprsOperator poland[] = {
    {GprsPoland, 0, 26002, "Era/Heyah"},
    {GprsPoland, 1, 26003, "Orange/IDEA"},
    {GprsPoland, 2, 26006, "PLAY"},
    {GprsPoland, 3, 26001, "Plus"},
    {gprsListEnd, 4, 0, nullptr},
};

constexpr T_GprsOperator portugal[] = {
    {GprsPortugal, 0, 26803, "Optimus/Sonaecom "},
    {GprsPortugal, 1, 26801, "Telecel/Vodafone"},
    {GprsPortugal, 2, 26806, "TMN"},
    {gprsListEnd, 3, 0, nullptr},
};

constexpr T_GprsOperator romania[] = {
    {GprsRomania, 0, 22603, "Cosmorom/Cosmote"},
    {GprsRomania, 1, 22610, "Orange/MobilRom"},
    {GprsRomania, 2, 22605, "RCS/RDS DigiMobil"},
    {GprsRomania, 3, 22601, "Vodafone"},
    {gprsListEnd, 4, 0, nullptr},
};

constexpr T_GprsOperator spain[] = {
    {GprsSpain, 0, 21401, "Vodafone ID 21401"},
    {GprsSpain, 1, 21406, "Vodafone ID 21406"},
    {GprsSpain, 2, 21409, "Vodafone ID 21409"},
    {GprsSpain, 3, 21403, "France Tel. Esp."},
    {GprsSpain, 4, 21407, "Telefonica"},
    {GprsSpain, 5, 21404, "Xfera Moviles"},
    {gprsListEnd, 6, 0, nullptr},
};

constexpr T_GprsOperator unitedKingdom[] = {
    {GprsUnitedKingdom, 0, 23407, "Cable and Wireles"},
    {GprsUnitedKingdom, 1, 23418, "Cloud 9"},
    {GprsUnitedKingdom, 2, 23404, "FMS Solutions"},
    {GprsUnitedKingdom, 3, 23455, "Guernsey"},
    {GprsUnitedKingdom, 4, 23414, "Hay Systems Ltd"},
    {GprsUnitedKingdom, 5, 23420, "Hutchison 3G UK"},
    {GprsUnitedKingdom, 6, 23475, "Inquam Telecom"},
    {GprsUnitedKingdom, 7, 23450, "Jersey Tel. Wave"},
    {GprsUnitedKingdom, 8, 23403, "Jersey Telenet"},
    {GprsUnitedKingdom, 9, 23426, "Lycamobile Ltd"},
    {GprsUnitedKingdom, 10, 23458, "Manx"},
    {GprsUnitedKingdom, 11, 23408, "OnePhone"},
    {GprsUnitedKingdom, 12, 23416, "Opal"},
    {GprsUnitedKingdom, 13, 23433, "Orange ID 23433"},
    {GprsUnitedKingdom, 14, 23434, "Orange ID 23434"},
    {GprsUnitedKingdom, 15, 23412, "Railtrack"},
    {GprsUnitedKingdom, 16, 23422, "Routo Telecom Ltd"},
    {GprsUnitedKingdom, 17, 23402, "O2 ID 23402"},
    {GprsUnitedKingdom, 18, 23410, "O2 ID 23410"},
    {GprsUnitedKingdom, 19, 23411, "O2 ID 23411"},
    {GprsUnitedKingdom, 20, 23419, "Teleware"},
    {GprsUnitedKingdom, 21, 23430, "T-Mobile"},
    {GprsUnitedKingdom, 22, 23431, "T-Mob/Virg 23431"},
    {GprsUnitedKingdom, 23, 23432, "T-Mob/Virg 23432"},
    {GprsUnitedKingdom, 24, 23401, "UK01 - Mapesb."},
    {GprsUnitedKingdom, 25, 23415, "Vodafone"},
    {gprsListEnd, 26, 0, nullptr},
};
// clang-format on
} // namespace

// The order must follow E_GprsCountry, since the country value is used directly as the subscript:
// GprsBrazil is 2 and selects the third list. The closing null stops the walk in
// LookupGprsOperatorId.
const T_GprsOperator* const GprsOperators[GprsCountryCount + 1] = {
    netherlands, belgium,  brazil,  czechRepublic, france,        greece,
    poland,      portugal, romania, spain,         unitedKingdom, nullptr,
};

const T_GprsOperator* FindGprsOperator(E_GprsCountry country, unsigned short index)
{
    // Keeps out GprsCountryCount itself, whose entry is the null one that the loop would
    // dereference, and larger values, which lie past the table.
    if (country >= GprsCountryCount)
        return nullptr;
    // The end row is tested before its index is compared, so Belgium with index 3 gives null, not
    // the end row.
    for (const T_GprsOperator* row = GprsOperators[country]; row->country != gprsListEnd; ++row)
        if (row->index == index)
            return row;
    return nullptr;
}

const T_GprsOperator* LookupGprsOperatorId(unsigned long id)
{
    // Ids are unique across the lists, so the first match is the only one. An id of 0 finds
    // nothing, because the end rows that hold it are never compared.
    for (const T_GprsOperator* const* list = GprsOperators; *list; ++list)
        for (const T_GprsOperator* row = *list; row->country != gprsListEnd; ++row)
            if (row->id == id)
                return row;
    return nullptr;
}

} // namespace KovLibrary
