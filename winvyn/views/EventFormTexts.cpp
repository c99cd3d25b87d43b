/*
 * Supplies the event window's fixed texts as constant tables. Each table closes with an end row
 * whose text or name is null, so a reader can walk it without knowing its size; a new row
 * therefore belongs before that end row. The tables are constant-initialised, so they are ready
 * before any code runs.
 */
#include "winvyn/views/EventFormTexts.h"

constinit const T_CaptionText EventFormCaptions[] = {
    {"LabNr", "Nr"},
    {"BtnDownload", "Download"},
    {"BtnClear", "Wissen"},
    {"labEvents", "Gebeurtenissen"},
    {"btnAll", "Alle"},
    {"btnNone", "Geen"},
    {"btnRefresh", "Verversen"},
    {"chbEventsFrom", "Gebeurtenissen van"},
    {"chbEventsTo", "Gebeurtenissen op"},
    {"btnLast24h", "24 uur"},
    {"btnLastWeek", "Week"},
    {"btnLastMonth", "Maand"},
    {"chbContainsText", "Veld \"tekst\" bevat"},
    {"labEventFilter", "Gebeurtenissen filter"},
    {"chbApplyFilter", "Gebruik filter"},
    {"btnExportCsv", "Export CSV"},
    {nullptr, nullptr},
};

// The keys run one ahead of T_Column: colTime is 0 and has key 1, colText is 4 and has key 5.
constinit const T_KeyedText EventFormColumns[] = {
    {1, "Tijd"}, {2, "Gebeurtenis"}, {3, "Omschrijving"}, {4, "Info"}, {5, "Tekst"}, {0, nullptr},
};

// Type and number together identify a row, and the end row is told by its null name.
constinit const T_SpecialActor SpecialActors[] = {
    {1, 7000, "Hoofd systeem"},
    {1, 7001, "I2C Draadloos"},
    {1, 7002, "Pyronix"},
    {1, 7003, "X.10"},
    {1, 7004, "GE Module"},
    {4, 8999, "Installateur"},
    {4, 8998, "Hoofd gebruiker"},
    {4, 8997, "Externe gebruiker"},
    {4, 8996, "Gebr.: Autom.insch."},
    {4, 8995, "Gebr.: Systeem"},
    {4, 8994, "Gebr.: Telnet"},
    {4, 8993, "Gebr.: Ftp"},
    {4, 8992, "Gebr.: Console"},
    {4, 8991, "Gebr.: WinVyn"},
    {4, 8990, "Gebr.: Autom.uitsch."},
    {4, 8989, "Gebr. Onbekend"},
    {0, 0, nullptr},
};

// Text 6 carries one %s; a changed wording has to keep exactly one.
constinit const T_KeyedText EventFormMessages[] = {
    {1, "Lezen gebeurtenis"},
    {2, "Downloaden gebeurtenis"},
    {3, "Waiting for events"},
    {4, "Waiting for events, this may take up to several minutes"},
    {5, "Cancel"},
    {6, "Fout bij opslaan bestand %s."},
    {7, "Alle gebeurtenissen van deze locatie wissen?"},
    {0, nullptr},
};
