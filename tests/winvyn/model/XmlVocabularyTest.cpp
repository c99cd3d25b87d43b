/*
 * Holds the keyword, attribute and class tables of the XML vocabulary against lists kept here as
 * text, and pins the rules by which a name in a document becomes an id. Regular expressions turn
 * each text list into the expected rows, which are then compared with the compiled tables by
 * position or by id. The row counts are checked before the loops that index by them, so a table of
 * another length stops the test instead of being read past its end. Lookup takes text to id and
 * Keyword takes id back to text, so the tests on both directions rest on these two helpers.
 */
#include "winvyn/model/XmlVocabulary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
// The keyword rows after row 0, in table order, as id and name on the wire.
const char* const keywordList = R"t(
1 DEVICE, 2 SYSTEM, 3 AREA, 4 USER, 5 KEYPAD, 392 LED_TABLET, 394 SMOKE, 395 SMOKES, 6 INPUT, 7 OUTPUT,
8 TAMPER, 9 SCHEDULE, 10 TASK, 11 ACTION, 12 WALK_ROUTE, 13 LOGIN, 14 QUERY, 15 CONFIG, 25 SYSDATE,
26 STATUS, 27 STATE, 28 EVENT, 29 PERSONCOUNT, 30 NAME, 31 CARDNUMBER, 32 PIN, 33 LEVEL, 34 METHOD,
35 SCHEDULES, 36 WALK_ROUTES, 181 ALARMS, 182 TROUBLES, 183 TROUBLE, 184 OPEN_ZONES, 185 OPEN_ZONE,
186 STAY, 187 AWAY, 188 SENDER, 37 OPTIONS, 38 CREATE, 39 CONNECT, 40 DISCONNECT, 41 REMOVE, 42 UPDATE,
43 UNSUPPORTED, 44 SN, 45 TYPE, 46 START_DST, 47 END_DST, 48 INST_PIN, 49 MASTER_PIN, 50 SWINGER, 51 ID,
52 PRE_AUTO_ARM, 53 PACS, 54 TX_LIMIT, 55 LOCK, 56 LOCK_TIME, 57 CURR_STATE, 58 NEW_STATE,
59 DIAGNOSED_ENTITY, 60 SERIAL, 61 KEY1_SIA, 62 KEY2_SIA, 63 KEY3_SIA, 64 KEY1_FNC, 65 KEY2_FNC,
66 KEY3_FNC, 67 KEY4_FNC, 68 KEY5_FNC, 69 TERMINAL_NR, 70 SIA_NR, 71 SIA_CODES, 72 OUTPUT_NR,
73 FUNCTION, 74 SUBTYPE, 75 DEFAULT_STATE, 76 DEFAULT_TIME, 77 EXIT_TIME, 78 ENTRY1_TIME,
79 ENTRY2_TIME, 80 ENTRY3_TIME, 81 SIA_ALARM, 82 SIA_TAMPER, 83 SIA_TROUBLE, 84 SIA_BYPASS,
376 SIA_ANTIMASK, 377 SIA_DISARMED_ANTIMASK, 378 SIA_ARMED_ANTIMASK, 342 UVS_ALARM, 345 UVS_TAMPER,
346 UVS_TROUBLE, 347 UVS_BYPASS, 343 UVS_DISARMED_ANTIMASK, 344 UVS_ARMED_ANTIMASK, 348 UVS_INPUT_MODE,
85 START_DATE, 86 END_DATE, 87 START_TIME, 88 END_TIME, 89 START_ACTION, 90 END_ACTION, 91 RECURRENCE,
92 DDT_TIME, 93 PAC, 94 RMM, 95 LIMIT_ALARM, 96 LIMIT_TAMPER, 97 LIMIT_TROUBLE,
98 LIMIT_DISARMED_ANTIMASK, 99 LIMIT_ARMED_ANTIMASK, 100 SOURCE_ID, 101 DEST_CLASS, 102 DEST_ID,
103 SET, 104 TEXT, 105 RESULT, 106 SIREN_TIME, 107 FLASH_TIME, 108 PAC_TX_DELAY, 109 SIA, 110 SIAEVENT,
111 TIME, 112 ZONE, 113 BACKLIGHT, 114 CONTRAST, 115 Helvoran, 116 DATETIME, 117 UTC_DATETIME,
118 LOCAL_DATETIME, 119 NEXT_AUTO_ARM, 120 AREAS, 121 DISP_DEL, 122 REP_DEL, 123 DEVICE_ID,
124 STATECHANGE, 125 STARTSUMMERTIME, 126 ENDSUMMERTIME, 127 MBUS, 128 ACCOUNT, 129 MODE, 130 NUI,
131 MSN, 132 TEI, 133 CUG, 134 LTC, 135 HTC, 136 IP, 137 GUARD, 138 DES, 139 ATTEMPTS, 140 INTERFACE,
141 ACTIVE_POLL_TYPE, 142 ACTIVE_POLL_TIME, 143 DEACTIVE_POLL_TYPE, 144 DEACTIVE_POLL_TIME, 145 MAN_NR,
146 DIAL_NUMBER, 147 DIAL_RETRY_DELAY, 148 DIAL_RETRY_NUMBER, 149 TEST_HOURS, 150 TEST_MINUTES,
151 ATP_CLASS, 152 ATP_PERMANENT_PORT, 153 ATP_NON_PERMANENT_PORT, 154 ACCESS, 155 TIMEOUT, 156 INPUTS,
157 OUTPUTS, 158 KEYPADS, 393 LED_TABLETS, 159 TAMPERS, 160 USERNAME, 161 PASS, 162 BYPASS,
163 CANCEL_ALARM_AT_RESTORE, 164 AREA_IDLE_AUTO_ARM_TIME1, 165 AREA_IDLE_AUTO_ARM_TIME2,
166 AREA_IDLE_AUTO_ARM_PRE_ALERT_TIME, 167 INACTIVITY_TIME, 168 ALARM, 183 TROUBLE, 169 SIA_MESSAGE,
170 ERRORMSG, 171 CONNECTION_TYPE, 172 DUTY_SCHEDULE, 173 CUSTOMER, 174 DEVICES, 175 SYSTEMS, 176 USERS,
177 TASKS, 178 ACTIONS, 179 DUTY_SCHEDULES, 180 HOLIDAY_SCHEDULES, 189 BANDIT, 388 CARD, 389 CARDS,
190 FOG_TIME, 191 PANIC_FOG_TIME, 192 UID, 193 IN_TEST, 194 BANDITS, 195 HIJACK, 196 PORTNR,
197 SECURITY, 198 LOGENTRY, 199 ACTOR, 200 ACTOR_NR, 201 VICTIM, 202 VICTIM_NR, 203 BUZZER_AREAS,
204 CLIP, 205 MSN_LIST, 206 CLIP_LIST, 207 CARDREADER, 208 AUTO_ARM, 209 AUTO_DISARM, 210 LOGBUFFER,
211 IP_ADDRESS, 212 HOLIDAY_SCHEDULE, 213 MSN_SELECTION, 214 CONFIGURATION, 16 DIAGNOSTICS,
17 FORCE_EXT_DIAGN, 18 MODULE_TEST, 20 CARD_INSERTED, 21 CARD_ERROR, 22 CARD_LEARNING,
23 CARD_NR_TOO_LONG, 24 CARD_UNAUTHORIZED, 19 DIAGN_EVENT, 215 BUZZER_FREQ, 216 COLOR_KEY_ACTIVE,
217 COLOR_KEY_DEACTIVE, 218 COLOR_AMB_ACTIVE, 219 COLOR_AMB_DEACTIVE, 220 RED, 221 GREEN, 222 BLUE,
223 SND_COMM_FAIL, 224 XML_SND_BEEP_CMD, 225 XML_SND_KEY, 226 XML_SND_CARD, 227 XML_FREQUENCY,
228 MAX_CHARGE_CURRENT, 229 GRADE, 230 BLANK_DELAY, 231 AUTO_BLOCK_TIME, 232 FNC_KEYS_TRIGGER,
233 FNC_KEY_TRIGGER, 234 TASK_START, 235 TASK_END, 236 CONNECTIONS, 237 SIA_AC_TROUBLE,
238 SIA_AC_RESTORE, 239 SIA_BELL_FAULT, 240 SIA_BELL_RESTORE, 241 SIA_OVERCURRENT_TROUBLE,
242 SIA_OVERCURRENT_RESTORE, 243 SIA_POWER_SUPPLY_TROUBLE, 244 SIA_POWER_SUPPLY_RESTORE,
245 SIA_SYSTEM_BATTERY_TROUBLE, 246 SIA_SYSTEM_BATTERY_RESTORE, 247 SIA_EXPANSION_DEVICE_MISSING,
248 SIA_EXPANSION_DEVICE_RESTORE, 369 SIA_EXPANSION_TROUBLE, 249 SIA_AUTOMATIC_CLOSING,
250 SIA_AUTOMATIC_OPENING, 251 SIA_CLOSING_EXTEND, 252 SIA_FORCED_POINT, 253 SIA_ZONE_ALARM,
254 SIA_ZONE_ALARM_RESTORE, 255 SIA_ZONE_TAMPER, 256 SIA_ZONE_TAMPER_RESTORE, 257 SIA_ZONE_TROUBLE,
258 SIA_ZONE_TROUBLE_RESTORE, 259 SIA_ZONE_BYPASS, 260 SIA_ZONE_UNBYPASS, 261 SIA_ZONE_VERIFIED,
262 SIA_ZONE_TEST, 263 SIA_TAMPER_ALARM, 264 SIA_TAMPER_RESTORE, 370 SIA_ZONE_ANTIMASK,
371 SIA_ZONE_ANTIMASK_RESTORE, 374 SIA_ZONE_ARMED_ANTIMASK, 375 SIA_ZONE_ARMED_ANTIMASK_RESTORE,
372 SIA_ZONE_DISARMED_ANTIMASK, 373 SIA_ZONE_DISARMED_ANTIMASK_RESTORE, 265 SIA_TEST_START,
266 SIA_TEST_END, 267 SIA_TEST_FINISHED, 268 SIA_LOCAL_PROGRAM, 269 SIA_LOCAL_PROGRAMMING_ENDED,
272 SIA_CLOSING_REPORT, 273 SIA_OPENING_REPORT, 274 SIA_FORCED_CLOSING, 275 SIA_DISARM_FROM_ALARM,
276 SIA_HOLDUP_ALARM, 277 SIA_FAIL_TO_CLOSE, 278 DEVICE_NR, 279 KEYFOB, 280 KEYFOBS,
281 INOVONICS_BUTTON, 282 INOVONICS_BUTTONS, 283 INOVONICS, 284 DEVICE_TYPE, 285 X10, 286 LED_OUTPUT,
287 PYRONIX, 288 CYPRESS, 289 DIM_VALUE, 290 OUTPUT_TYPE, 291 HOUSE_CODE, 292 DEVICE_CODE,
293 LED_COLOR_ON, 294 LED_COLOR_OFF, 295 TRANSITION_TIME, 368 policy-file-request, 296 PASSWORD,
297 PRODUCT, 298 VERSION, 299 VERSION_RANGE, 300 SW_VERSION, 301 BATTERY, 302 RSSI, 303 LEARNT,
304 VALID, 305 REFERENCE, 306 VAUX, 307 VOLTAGE, 308 RESISTOR, 309 RESISTANCE, 310 MENU_LOGOUT_TIME,
311 TEST_TIME, 312 GPRS, 313 MOBITEX, 314 ETH, 315 SUBNET, 316 DEFAULT_GATEWAY,
317 ETH1_DHCP_POOL_START, 318 ETH1_DHCP_POOL_END, 319 DHCP, 321 USE_802_1X, 320 CFG_802_1, 322 APN,
323 PPP_USER_NAME, 324 PPP_PASSWORD, 325 PIN_CODE, 326 OPERATOR_KIND, 327 OPERATOR_COUNTRY,
328 OPERATOR_INDEX, 329 OPERATOR_ID_MANUAL, 330 TEST, 331 RMS_SERVER, 332 UPDATE_SW_SERVER,
334 NTP_SERVER, 333 VOP_SERVER, 335 UVS_SERVER, 336 SIA_ZONE_NR, 270 SIA_REMOTE_PROGRAM,
271 SIA_REMOTE_PROGRAMMING_ENDED, 337 MAC_ADDRESS, 338 RMS_LOCATION, 339 OUTPUT_TRIGGER,
340 BLOCKED_KEYPAD, 341 EXT_OUTPUT_COMMAND_ID, 349 F1KEY_DRIVEN_ENT, 350 F2KEY_DRIVEN_ENT,
351 F3KEY_DRIVEN_ENT, 352 F4KEY_DRIVEN_ENT, 353 F5KEY_DRIVEN_ENT, 354 FNC_KEY1_AREAS,
355 FNC_KEY2_AREAS, 356 FNC_KEY3_AREAS, 357 FNC_KEY4_AREAS, 358 FNC_KEY5_AREAS, 359 F1KEY_PULSE_TIME,
360 F2KEY_PULSE_TIME, 361 F3KEY_PULSE_TIME, 362 F4KEY_PULSE_TIME, 363 F5KEY_PULSE_TIME, 364 VALUE,
365 SUPERVISION_TIME, 366 XML_SUPERVISION_RECEIVER, 367 XML_SUPERVISION_REPEATER, 379 TIMEZONE,
380 TIMEZONE_NAME, 381 PPP_MSN_MASK, 382 PPP_CLIP_MASK, 383 USER_PORT1_FUNCT, 384 USER_PORT2_FUNCT,
385 DST, 386 HOURS, 387 MINUTES, 402 LOCK_ACTIVATION_TIME, 403 SMOKE_SUPERVISION_MINUTES,
404 SMOKE_SUPERVISION_HOURS, 405 SHORT_SUPERVISION_MINUTES, 406 SHORT_SUPERVISION_HOURS,
407 LONG_SUPERVISION_MINUTES, 408 LONG_SUPERVISION_HOURS, 409 SENSITIVITY, 410 GE_DEVICE,
411 GE_DEVICES, 412 ID_NUMBER, 457 LIMITS, 413 KEY, 414 LOCATION, 415 ADDRESS, 416 POSTCODE, 417 PLACE,
418 COUNTRY, 419 COMPANY, 420 PHONE_NUMBER, 421 MOBILE_NUMBER, 422 FAX_NUMBER, 423 EMAIL,
424 ISDN_ADDRESS, 425 NAW, 426 RIGHTS, 427 LOCATIONS, 428 WINVYN, 429 REQUEST, 430 RESPONSE, 431 DATA,
432 CAUSE, 433 ERROR, 434 PPP_DIALER, 435 DAT_PSWD, 436 ADAPTER_NAME, 437 PUBLIC_IP,
438 FORCE_PUBLIC_IP, 439 VK_PORT, 440 RMS_AUTH, 441 RMS_USER, 442 RMS_PASS, 443 LANGUAGE_ID,
444 ADAPTER_MAC, 390 CARD_READER, 391 CARD_READERS, 396 DOOR, 397 DOORS, 398 DOOR_GROUP,
399 DOOR_GROUPS, 400 USER_GROUP, 401 USER_GROUPS, 445 STATUS_TO_OTHER_PAC, 446 PING_SERVER_1,
447 PING_SERVER_2, 448 PING_INTERVAL, 449 PING_REPLY_TIMEOUT, 450 PING_NR_OF_RETRIES, 451 USE_MOBITEX,
452 DOOR_CONTROLLER, 453 DOOR_CONTROLLERS, 454 COMM_INTERFACE, 455 SPEED, 456 PARITY, 458 RMS,
428 WINVYN, 214 CONFIGURATION, 459 WINDOW, 460 MINIMIZE, 461 MAXIMIZE, 462 RESTORE, 463 CLOSE, 464 SMS,
465 PHONEBOOK, 466 PHONEBOOK_ENTRY, 467 CONTACT_NAME, 468 RMS_ID, 469 VOP_VSN, 470 VOP_PORT_NR,
471 PROT_VERSION, 472 DES3_PASSWORD, 526 DHCP_SERVER_DNS1, 527 DHCP_SERVER_DNS2,
528 DHCP_SERVER_DOMAIN_NAME, 472 DES3_PASSWORD, 184 OPEN_ZONES, 185 OPEN_ZONE, 186 STAY, 187 AWAY,
188 SENDER, 473 READ_FROM_FILE, 474 CONTEXT, 475 XML_DNS_PRIMARY, 476 DNS_SECONDARY, 477 DOMAIN_NAME,
478 HOSTNAME, 479 TEMPERATURE, 480 AC_DETECT_VOL, 481 AC_POWER_VOL, 482 BACKUP_POWER_VOL, 483 13V3_VOL,
484 3V3_VOL, 485 24V_CHARGE_VOL, 486 FUSE_DETECT_VOL, 487 BATTERY_VOL, 488 VOL_AC_DETECT,
489 VOL_AC_POWER, 490 VOL_BACKUP_POWER, 491 VOL_13V3, 492 VOL_3V3, 493 VOL_24V_CHARGE,
494 VOL_FUSE_DETECT, 495 VOL_BATTERY, 496 SYSTEM_STATUS, 497 VOL_36V, 498 VOL_12V, 499 VOL_19V,
500 VOL_BATTERY_SMPS, 501 TAMPER1_RESISTOR, 502 TAMPER2_RESISTOR, 503 TAMPER3_RESISTOR,
504 TAMPER4_RESISTOR, 505 TAMPER_EXT_RESISTOR, 506 BITS1, 507 BITS2, 508 SHIFT_REGISTER,
509 BATTERY_CURR, 510 BLOCK_TEMP, 511 FAN_SPEED, 512 PWM_HEATER, 513 HY3_LEVEL, 514 BOARD_TEMP,
515 VDIAGNN_1, 516 VDIAGNN_2, 517 VDIAGNN_3, 518 VDIAGNN_4, 519 VDIAGNN_5, 520 IDIAGNN_1, 521 IDIAGNN_2,
522 IDIAGNN_3, 523 IDIAGNN_4, 524 IDIAGNN_5, 525 CONNECTION, 537 TEMPORARY, 529 READ_CONFIG,
530 WRITE_CONFIG, 531 READ_CONFIG_SSL, 532 WRITE_CONFIG_SSL, 40 DISCONNECT, 533 CLOSE_LOCATION,
534 USE_UPS, 535 UPS_IP, 536 UPS_COM_STR
)t";

// The attribute names by id.
const char* const attributeGrid = R"t(
| 0 | "  " (two blanks) | 8 | `transid` |
| 1 | `from` | 9 | `connect` |
| 2 | `count` | 10 | `disconnect` |
| 3 | `type` | 11 | `data` |
| 4 | `class` | 12 | `status` |
| 5 | `id` | 13 | `state` |
| 6 | `name` | 14 | `active` |
| 7 | `errorcode` | 15 | `nr` |
)t";

// The element and list keywords of each class.
const char* const kindElements = R"t(
| 1 | module | `MBUS` | `DEVICES` | 21 | Ethernet | `ETH` | `ETH` |
| 2 | system | `SYSTEM` | `SYSTEMS` | 22 | GPRS | `GPRS` | `GPRS` |
| 3 | area | `AREA` | `AREAS` | 23 | RMS server | `RMS_SERVER` | `RMS_SERVER` |
| 4 | user | `USER` | `USERS` | 24 | VoP server | `VOP_SERVER` | `VOP_SERVER` |
| 5 | keypad | `KEYPAD` | `KEYPADS` | 25 | GE device | `GE_DEVICE` | `GE_DEVICES` |
| 6 | input | `INPUT` | `INPUTS` | 26 | card | `CARD` | `CARDS` |
| 7 | output | `OUTPUT` | `OUTPUTS` | 27 | card reader | `CARD_READER` | `CARD_READERS` |
| 8 | tamper | `TAMPER` | `TAMPERS` | 28 | door | `DOOR` | `DOORS` |
| 9 | schedule | `SCHEDULE` | `SCHEDULES` | 29 | door group | `DOOR_GROUP` | `DOOR_GROUPS` |
| 10 | task | `TASK` | `TASKS` | 30 | user group | `USER_GROUP` | `USER_GROUPS` |
| 11 | action | `ACTION` | `ACTIONS` | 31 | door controller | `DOOR_CONTROLLER` | `DOOR_CONTROLLERS` |
| 12 | walk route | `WALK_ROUTE` | `WALK_ROUTES` | 32 | software update server | `UPDATE_SW_SERVER` | `UPDATE_SW_SERVER` |
| 13 | PAC | `PAC` | `PACS` | 33 | NTP server | `NTP_SERVER` | `NTP_SERVER` |
| 14 | duty schedule | `DUTY_SCHEDULE` | `DUTY_SCHEDULES` | 34 | UVS server | `UVS_SERVER` | none |
| 15 | fog generator | `BANDIT` | `BANDITS` | 35 | Mobitex | `MOBITEX` | `MOBITEX` |
| 16 | alarm | `ALARM` | `ALARMS` | 36 | LED tablet | `LED_TABLET` | `LED_TABLETS` |
| 17 | trouble | `TROUBLE` | `TROUBLES` | 37 | smoke device | `SMOKE` | `SMOKES` |
| 18 | log entry | `LOGENTRY` | `LOGBUFFER` | 38 | Inovonics button | `INOVONICS_BUTTON` | `INOVONICS_BUTTONS` |
| 19 | holiday schedule | `HOLIDAY_SCHEDULE` | `HOLIDAY_SCHEDULES` | 39 | Inovonics receiver | `INOVONICS` | `INOVONICS` |
| 20 | key fob | `KEYFOB` | `KEYFOBS` | | | | |
)t";

// The order of the classes in a configuration, with their in-list flags.
const char* const kindOrder = R"t(
| 1 | 2 system | 1 | 13 | 27 card reader | 1 | 25 | 37 smoke device | 1 |
| 2 | 3 area | 1 | 14 | 28 door | 1 | 26 | 38 Inovonics button | 1 |
| 3 | 4 user | 1 | 15 | 29 door group | 1 | 27 | 39 Inovonics receiver | 1 |
| 4 | 14 duty schedule | 1 | 16 | 30 user group | 1 | 28 | 21 Ethernet | 0 |
| 5 | 1 module | 1 | 17 | 25 GE device | 1 | 29 | 22 GPRS | 0 |
| 6 | 6 input | 1 | 18 | 9 schedule | 1 | 30 | 35 Mobitex | 0 |
| 7 | 7 output | 1 | 19 | 19 holiday schedule | 1 | 31 | 23 RMS server | 0 |
| 8 | 8 tamper | 1 | 20 | 10 task | 1 | 32 | 24 VoP server | 0 |
| 9 | 20 key fob | 1 | 21 | 11 action | 1 | 33 | 32 software update server | 0 |
| 10 | 12 walk route | 1 | 22 | 31 door controller | 1 | 34 | 33 NTP server | 0 |
| 11 | 15 fog generator | 1 | 23 | 5 keypad | 1 | 35 | 34 UVS server | 0 |
| 12 | 26 card | 1 | 24 | 36 LED tablet | 1 | 36 | 13 PAC | 1 |
)t";

// One expected row, in the order in which the text lists it, so that a doubled id keeps both of
// its places.
struct TRow
{
    std::uint16_t token;
    std::string name;
};

// Collects the id and name pairs into a vector, not a map, because the position of a row is part
// of what is tested and ten ids stand in the list twice. Row 0 is not in the text, so entry i here
// belongs to row i + 1 of XmlKeywords.
std::vector<TRow> ExpectedKeywords()
{
    std::vector<TRow> rows;
    // An id, exactly one blank, then everything up to a comma or white space. In "483 13V3_VOL,"
    // the whole name is taken by the match, so its digits can't start another pair. A line break
    // between an id and its name would lose that pair.
    const std::regex row(R"re((\d+) ([^\s,]+))re");
    // The iterator keeps pointers into this string and to the regex, so both must be named objects
    // that live as long as the loop.
    const std::string text = keywordList;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator(); ++it)
        rows.push_back({static_cast<std::uint16_t>(std::stoul((*it)[1])), (*it)[2]});
    return rows;
}

// Passes the full length of a terminated text, for the cases where the length itself is not under
// test. The count of consumed characters is optional, as it is in LookupToken.
std::uint16_t Lookup(const T_XmlKeyword* table, const char* text, unsigned short* used = nullptr)
{
    return LookupToken(table, text, static_cast<unsigned short>(std::strlen(text)), used);
}

// Gives the name of an id as a string that can be compared by content. The "(null)" text stands in
// for a missing row or name, since building a std::string from a null pointer is undefined; an id
// without a row gives the two blanks of row 0 instead.
std::string Keyword(std::uint16_t token)
{
    const T_XmlKeyword* row = GetKeyword(XmlKeywords, token);
    return row && row->keyword ? row->keyword : "(null)";
}
} // namespace

// Compares by position, so inserting, removing or moving a keyword needs the same change at the
// same place in keywordList.
TEST(XmlKeywords, EveryRowAsListed)
{
    const std::vector<TRow> expected = ExpectedKeywords();
    // The one extra row is row 0, which the list leaves out. This has to be an ASSERT: the loop
    // below reads XmlKeywords up to index expected.size().
    ASSERT_EQ(expected.size() + 1, xmlKeywordRows);
    EXPECT_EQ(XmlKeywords[0].token, 0);
    EXPECT_STREQ(XmlKeywords[0].keyword, "  ");
    for (unsigned i = 0; i < expected.size(); ++i)
    {
        const T_XmlKeyword& row = XmlKeywords[i + 1];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(row.token, expected[i].token);
        // Stops before the comparison with a std::string, which must not be given a null pointer.
        ASSERT_NE(row.keyword, nullptr);
        EXPECT_EQ(row.keyword, expected[i].name);
    }
    // The end row stands just behind the counted rows, so xmlKeywordRows does not include it. Code
    // that walks the table by token needs it to know where to stop.
    EXPECT_EQ(XmlKeywords[xmlKeywordRows].token, xmlTableEnd);
    EXPECT_EQ(XmlKeywords[xmlKeywordRows].keyword, nullptr);
}

// Groups the rows by id to show that the ids run without a gap and that a second row for an id
// repeats the same name. With 538 ids, ten of them doubled, the table comes to 548 rows before its
// end row.
TEST(XmlKeywords, EveryIdHasOneNameAndTenIdsHaveTwoRows)
{
    std::map<std::uint16_t, std::vector<std::string>> rowsOfId;
    for (unsigned i = 0; i < xmlKeywordRows; ++i)
        rowsOfId[XmlKeywords[i].token].push_back(XmlKeywords[i].keyword);
    // Together with the lowest id 0 and the highest 537, a count of 538 different ids leaves no
    // room for a gap. A new id therefore changes both this count and the upper bound.
    ASSERT_EQ(rowsOfId.size(), 538u);
    EXPECT_EQ(rowsOfId.begin()->first, 0);
    EXPECT_EQ(rowsOfId.rbegin()->first, 537);

    // The ids that may have two rows, each with the name both rows must carry. Any other id with a
    // second row fails the size check below.
    const std::map<std::uint16_t, std::string> doubled = {
        {40, "DISCONNECT"}, {183, "TROUBLE"},       {184, "OPEN_ZONES"}, {185, "OPEN_ZONE"},
        {186, "STAY"},      {187, "AWAY"},          {188, "SENDER"},     {214, "CONFIGURATION"},
        {428, "WINVYN"},    {472, "DES3_PASSWORD"},
    };
    std::set<std::string> names;
    for (const auto& [id, rows] : rowsOfId)
    {
        SCOPED_TRACE(id);
        const auto twice = doubled.find(id);
        EXPECT_EQ(rows.size(), twice == doubled.end() ? 1u : 2u);
        if (twice != doubled.end())
        {
            EXPECT_EQ(rows[0], twice->second);
        }
        for (const std::string& name : rows)
            EXPECT_EQ(name, rows[0]);
        // The set takes one name for each id, so a failed insert means that two ids share a name.
        // A lookup would then find the id of the earlier row for both, and the later id could not
        // be reached from text.
        EXPECT_TRUE(names.insert(rows[0]).second) << "name of two ids: " << rows[0];
    }
}

// Round trip over the table: name to id through LookupToken, and id back to name through
// GetKeyword.
TEST(XmlKeywords, EveryNameLooksUpToItsId)
{
    // Starts at 1 because row 0 can't be found by its name: its blanks are skipped as leading
    // separators before matching begins.
    for (unsigned i = 1; i < xmlKeywordRows; ++i)
    {
        const T_XmlKeyword& row = XmlKeywords[i];
        unsigned short used = 0;
        EXPECT_EQ(Lookup(XmlKeywords, row.keyword, &used), row.token) << row.keyword;
        // The text ends right after the name, so there is no separator to add to the count; for
        // DEVICE it is 6.
        EXPECT_EQ(used, std::strlen(row.keyword));
        // Compares the text and not the row's address, since for the second row of a doubled id
        // GetKeyword returns the first one. The std::string on the right keeps this from being a
        // comparison of two pointers.
        EXPECT_EQ(GetKeyword(XmlKeywords, row.token)->keyword, std::string(row.keyword));
    }
}

// Samples the constants that the code uses in place of the numbers. The choice covers names that
// are easy to get wrong: mixed case, a leading digit, a hyphen that becomes an underscore in the
// constant, and a keyword that itself begins with XML_.
TEST(XmlKeywords, TokenNamesMatchTheTable)
{
    const std::map<std::uint16_t, std::string> named = {
        {XML_NONE, "  "},
        {XML_DEVICE, "DEVICE"},
        {XML_AREA, "AREA"},
        {XML_AREAS, "AREAS"},
        {XML_DISCONNECT, "DISCONNECT"},
        {XML_Helvoran, "Helvoran"},
        {XML_policy_file_request, "policy-file-request"},
        {XML_XML_SND_BEEP_CMD, "XML_SND_BEEP_CMD"},
        {XML_13V3_VOL, "13V3_VOL"},
        {XML_DES3_PASSWORD, "DES3_PASSWORD"},
        {XML_USE_802_1X, "USE_802_1X"},
        {XML_CFG_802_1, "CFG_802_1"},
        {XML_UPS_COM_STR, "UPS_COM_STR"},
        {XML_TEMPORARY, "TEMPORARY"},
    };
    for (const auto& [token, name] : named)
        EXPECT_EQ(Keyword(token), name) << token;
    // Pins the number itself as well, since the loop would also pass if constant and table row
    // moved together.
    EXPECT_EQ(XML_TEMPORARY, 537);
}

// An unknown id yields row 0 and not null, so a caller can't tell from the pointer being null that
// the id was missing. Null comes back for a null table.
TEST(XmlKeywords, GetKeywordOfAnIdWithoutARowIsRowZero)
{
    EXPECT_EQ(GetKeyword(XmlKeywords, 9999), &XmlKeywords[0]);
    // 538 is the first number above the highest id in the table.
    EXPECT_EQ(GetKeyword(XmlKeywords, 538), &XmlKeywords[0]);
    EXPECT_EQ(Keyword(65535), "  ");
    EXPECT_EQ(GetKeyword(nullptr, 1), nullptr);
    // The first row of a doubled id.
    const T_XmlKeyword* first = XmlKeywords;
    // Has no bound of its own and relies on DISCONNECT being in the table.
    while (first->token != XML_DISCONNECT)
        ++first;
    // The addresses are compared because both DISCONNECT rows have the same id and name, so their
    // contents would not show which one was returned.
    EXPECT_EQ(GetKeyword(XmlKeywords, XML_DISCONNECT), first);
}

// Spells out how a name is cut from the text. Leading blanks, quotes, equals signs, tabs and line
// breaks are skipped; then a keyword matches when the text ends after it or a blank, an equals
// sign or a quote follows. The separators after a match are counted as used too, so that a caller
// can go on from there.
TEST(LookupToken, PrefixRule)
{
    struct TCase
    {
        const char* text;
        std::uint16_t token;
        // Characters consumed, counted from the start of the text and including what was skipped
        // before and after the name.
        unsigned short used;
    };
    // Two counts traced: in AREA="x" the name takes 4 characters and the equals sign and quote 2
    // more, which gives 6 and leaves the caller at the x. In the case with AREAS between
    // separators, 4 are skipped in front, 5 belong to the name and 2 blanks follow, which makes
    // 11. A tab shows the difference between the two ends: it is skipped in front of PAC but
    // doesn't end AREA.
    const TCase cases[] = {
        {"AREA", XML_AREA, 4},
        {"AREAS", XML_AREAS, 5},        // AREA does not match AREAS
        {"AREA id=\"3\"", XML_AREA, 5}, // the blank after the name is consumed
        {"USER_GROUP id", XML_USER_GROUP, 11},
        {"USER id", XML_USER, 5},
        {"DISCONNECT", XML_DISCONNECT, 10}, // a doubled id
        {"AREA=\"x\"", XML_AREA, 6},
        {"AREA\"", XML_AREA, 5},
        {"  \"=AREAS  ", XML_AREAS, 11}, // leading and trailing skip
        {"\r\n\tPAC", XML_PAC, 6},
        {"AREA\tid", 0, 0}, // a tab is no delimiter
        {"AREA/", 0, 0},
        {"AREAX", 0, 0},
        {"area", 0, 0}, // names are case-sensitive
        {"NO_SUCH_NAME", 0, 0},
        {"  NO_SUCH_NAME", 0, 2}, // only the leading skip is consumed
        {"", 0, 0},
        {"   ", 0, 3},
        {"  ", 0, 2}, // the two-blank row never matches
        {"policy-file-request", XML_policy_file_request, 19},
        {"13V3_VOL", XML_13V3_VOL, 8},
        {"3V3_VOL", XML_3V3_VOL, 7},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Starts from a value that no case expects, so a lookup that leaves the count unwritten on
        // a miss fails instead of passing with a leftover 0.
        unsigned short used = 0xFFFF;
        EXPECT_EQ(Lookup(XmlKeywords, c.text, &used), c.token);
        EXPECT_EQ(used, c.used);
    }
}

// The length, not a terminating zero, ends the text, so a name can be looked up in the middle of a
// larger buffer. Null for the table, the text or the count is accepted; a null table or text gives
// id 0.
TEST(LookupToken, LengthBoundsTheText)
{
    unsigned short used = 0;
    // With 4 of the 5 characters of AREAS in view, the end of the length counts as the end of the
    // name, so AREA matches although an S follows in memory.
    EXPECT_EQ(LookupToken(XmlKeywords, "AREAS", 4, &used), XML_AREA);
    EXPECT_EQ(used, 4);
    // The reverse doesn't hold: a text that is merely the beginning of a keyword finds nothing.
    EXPECT_EQ(LookupToken(XmlKeywords, "ARE", 3, &used), 0);
    EXPECT_EQ(LookupToken(XmlKeywords, "AREA", 0, &used), 0);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(LookupToken(XmlKeywords, "AREA", 4, nullptr), XML_AREA);
    EXPECT_EQ(LookupToken(XmlKeywords, nullptr, 4, &used), 0);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(LookupToken(nullptr, "AREA", 4, &used), 0);
}

// Uses a small table of its own so that the row order is under control. The search takes the first
// row that matches as a whole name, not the first that shares its opening letters.
TEST(LookupToken, FirstMatchingRowWins)
{
    // USER stands before USER_GROUP on purpose: the underscore after USER is no separator, so the
    // search must pass row 1 and reach id 2. The second USER, with id 3, must stay hidden behind
    // the first. The end row is needed to stop a search that finds nothing.
    const T_XmlKeyword table[] = {
        {0, "  "}, {1, "USER"}, {2, "USER_GROUP"}, {3, "USER"}, {xmlTableEnd, nullptr}};
    unsigned short used = 0;
    EXPECT_EQ(Lookup(table, "USER_GROUP id", &used), 2);
    EXPECT_EQ(used, 11);
    EXPECT_EQ(Lookup(table, "USER", &used), 1);
}

// Reads a grid with two ids on each line, then checks the attribute table row by row and tries the
// lookup rules on it.
TEST(XmlAttributes, EveryIdAsListed)
{
    std::map<unsigned, std::string> expected;
    // A match stops before the bar that closes its cell, because that same bar opens the next id
    // on the line. From the first line this gives id 0 and then id 8. The second alternative has
    // no group, so the blank name is recognised by group 2 being unmatched.
    const std::regex cell(R"re(\| (\d+) \| (?:`([^`]+)`|"  " \(two blanks\)))re");
    const std::string text = attributeGrid;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), cell); it != std::sregex_iterator(); ++it)
        expected[static_cast<unsigned>(std::stoul((*it)[1]))] = (*it)[2].matched ? (*it)[2].str() : "  ";
    // The sizes must agree before the loop, where at() would throw for an id that the grid lacks.
    ASSERT_EQ(expected.size(), xmlAttributeRows);
    for (unsigned id = 0; id < xmlAttributeRows; ++id)
    {
        // Here the id equals the row index, so the table can be indexed by id. XmlKeywords can't
        // be, as its rows are not in id order.
        EXPECT_EQ(XmlAttributes[id].token, id);
        EXPECT_EQ(XmlAttributes[id].keyword, expected.at(id));
    }
    EXPECT_EQ(XmlAttributes[xmlAttributeRows].token, xmlTableEnd);
    EXPECT_EQ(XmlAttributes[xmlAttributeRows].keyword, nullptr);

    EXPECT_EQ(Lookup(XmlAttributes, "class"), XML_ATTR_CLASS);
    EXPECT_EQ(Lookup(XmlAttributes, "id"), XML_ATTR_ID);
    EXPECT_EQ(Lookup(XmlAttributes, "id=\"3\""), XML_ATTR_ID);
    // The x is no separator, so the id attribute doesn't match here, whereas the equals sign in
    // the case above ends the name.
    EXPECT_EQ(Lookup(XmlAttributes, "idx"), 0);
    EXPECT_EQ(Lookup(XmlAttributes, "nr"), XML_ATTR_NR);
    EXPECT_EQ(Lookup(XmlAttributes, "disconnect"), XML_ATTR_DISCONNECT);
}

// Both token tables are indexed by class number. The tokens are turned back into names for the
// comparison, so a failure shows keywords and not numbers.
TEST(KindElements, ElementAndListOfEveryClass)
{
    std::map<unsigned, std::pair<std::string, std::string>> expected;
    // Takes the class number, skips the descriptive cell, and reads the element and the list,
    // where the word none leaves group 3 unmatched. The closing bar is left for the second class
    // on the line. The empty cells after class 20 hold no digits and are passed over.
    const std::regex cell(R"re(\| (\d+) \| [^|]+ \| `([^`]+)` \| (?:`([^`]+)`|none) )re");
    const std::string text = kindElements;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), cell); it != std::sregex_iterator(); ++it)
        expected[static_cast<unsigned>(std::stoul((*it)[1]))] = {(*it)[2],
                                                                 (*it)[3].matched ? (*it)[3].str() : ""};
    ASSERT_EQ(expected.size(), 39u);

    EXPECT_EQ(ClassElementTokens[VYN_CLASS_NONE], 0);
    EXPECT_EQ(ClassListTokens[VYN_CLASS_NONE], 0);
    for (const auto& [cls, names] : expected)
    {
        SCOPED_TRACE(cls);
        EXPECT_EQ(Keyword(ClassElementTokens[cls]), names.first);
        // A class without a list has token 0. It is compared as a number because Keyword(0) gives
        // two blanks and not an empty string.
        if (names.second.empty())
            EXPECT_EQ(ClassListTokens[cls], 0);
        else
            EXPECT_EQ(Keyword(ClassListTokens[cls]), names.second);
    }
    EXPECT_EQ(ClassListTokens[VYN_CLASS_UVS_SERVER], 0);
    // The element of a module is MBUS even though its list is DEVICES, so the element name can't
    // be derived from the list name.
    EXPECT_EQ(ClassElementTokens[VYN_CLASS_MODULE], XML_MBUS);
}

// Checks the sequence of classes and, for each, whether its elements stand inside a list element.
// Of the 39 classes, alarm, trouble and log entry have no place in this order, which leaves 36
// rows.
TEST(KindOrder, ClassesInOrderWithTheirFlags)
{
    std::map<unsigned, std::pair<unsigned, unsigned>> expected;
    // Reads position, class number and flag, and skips the class name. The first line gives
    // position 1 as class 2 with flag 1, then position 13 as class 27 with flag 1.
    const std::regex cell(R"re(\| (\d+) \| (\d+) [^|]+ \| ([01]) )re");
    const std::string text = kindOrder;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), cell); it != std::sregex_iterator(); ++it)
        expected[static_cast<unsigned>(std::stoul((*it)[1]))] = {static_cast<unsigned>(std::stoul((*it)[2])),
                                                                 static_cast<unsigned>(std::stoul((*it)[3]))};
    ASSERT_EQ(expected.size(), kindOrderRows);
    std::set<unsigned> classes;
    for (unsigned i = 0; i < kindOrderRows; ++i)
    {
        SCOPED_TRACE(i + 1);
        // Positions in the text count from 1 and the table from 0, hence the i + 1.
        EXPECT_EQ(KindOrderTable[i].kind, expected.at(i + 1).first);
        EXPECT_EQ(KindOrderTable[i].inList, expected.at(i + 1).second);
        // A class may appear once; a second row for it makes the insert fail.
        EXPECT_TRUE(classes.insert(KindOrderTable[i].kind).second);
        // Classes stored bare have no list to hold them, or share their element's name with it.
        const unsigned kind = KindOrderTable[i].kind;
        if (!KindOrderTable[i].inList)
        {
            // Ethernet passes because ETH is both its element and its list, the UVS server because
            // its list token is 0. The rule runs one way: the Inovonics receiver also has one name
            // for both, yet its flag is 1.
            EXPECT_TRUE(ClassListTokens[kind] == 0 || ClassListTokens[kind] == ClassElementTokens[kind]);
        }
    }
    // The table ends with a row of class 0, which no real row uses.
    EXPECT_EQ(KindOrderTable[kindOrderRows].kind, 0);
    EXPECT_EQ(KindOrderTable[kindOrderRows].inList, 0);
}
