/*
 * Drives the door controller in both directions: bus frames become messages on the report queue,
 * and settings and output commands become byte blocks for the module. A type response stores
 * version and status bytes and starts programming; other frames go through the base class. Status
 * frames carry the whole state, so power is posted from them only on a change, while event codes
 * are handled one after another as they come. Settings, reader objects and status bytes are shared
 * under m_lock, which is released before anything is posted or sent.
 */
#include "kov/device/drivers/MbusSingleDoorCtrl.h"

#include "kov/console/Console.h"

namespace KovLibrary
{
namespace
{
TClassStatics statics(TMbusSingleDoorCtrl::className);

enum : unsigned char
{
    // The one code here that brings data with it: a Wiegand block follows, and its own header
    // tells the length. The other codes stand alone.
    EV_WIEGAND_DATA = 0x32,
    EV_DOOR_TAMPER = 0x33,
    EV_DOOR_TAMPER_RESTORE = 0x35,
    EV_DOOR_POWER_LOW = 0x36,
    EV_DOOR_POWER_RESTORE = 0x37,
    EV_DOOR_RESTART = 0x38,
    EV_DOOR_OVERFLOW = 0x39,
};
} // namespace

TMbusSingleDoorCtrl::TMbusSingleDoorCtrl(unsigned long serial, TMessageQueue* reportQueue)
    : TBaseClass(className), TMbusModule(serial, reportQueue, inputs, outputs, 1)
{
    statics.Enter();
}

TMbusSingleDoorCtrl::~TMbusSingleDoorCtrl()
{
    // Comes first, while this class's members and overrides still exist. Once the base destructor
    // runs, virtual calls no longer reach them.
    StopMessages();
    statics.Leave();
}

// The entity is only stored, never deleted here, so it must stay alive while assigned. Null
// detaches the reader, and WiegandData then posts nothing for it.
bool TMbusSingleDoorCtrl::AssignCardReader(unsigned char index, TBaseClass* entity)
{
    if (index >= readers)
        return false;
    std::lock_guard guard(m_lock);
    m_readerObject[index] = entity;
    return true;
}

bool TMbusSingleDoorCtrl::SetCardReaderType(unsigned char index, E_CardReaderType type)
{
    if (index >= readers)
        return false;
    std::lock_guard guard(m_lock);
    m_readerType[index] = type;
    return true;
}

E_CardReaderType TMbusSingleDoorCtrl::CardReaderType(unsigned char index)
{
    std::lock_guard guard(m_lock);
    return index < readers ? m_readerType[index] : 0;
}

bool TMbusSingleDoorCtrl::PowerLow()
{
    std::lock_guard guard(m_lock);
    return m_powerLow != 0;
}

// Bytes 0 and 1 are the last two of a full type response or of the latest status frame. Any other
// index gives 0, which a caller cannot tell from a real zero.
std::uint8_t TMbusSingleDoorCtrl::StatusByte(unsigned index)
{
    std::lock_guard guard(m_lock);
    return index < 2 ? m_status[index] : 0;
}

void TMbusSingleDoorCtrl::Program()
{
    ProgramModule();
}

// The order of the pushes is the layout of the block: 1 type byte, 3 input modes, 9 outputs of 2
// bytes, 2 reader bytes and 2 closing zeros, 1 + 3 + 18 + 2 + 2 = 26. The lock is held throughout,
// so that a setting changed meanwhile cannot leave the block half old and half new.
std::vector<unsigned char> TMbusSingleDoorCtrl::BuildProgram()
{
    std::lock_guard guard(m_lock);
    statics.Print(2, "Program door controller device\n");
    std::vector<unsigned char> message{MB_PROGRAM};
    for (unsigned i = 0; i < inputs; ++i)
    {
        statics.Print(3, "Input nr %u, set mode to %u\n", i, m_inputMode[i]);
        message.push_back(m_inputMode[i]);
    }
    for (unsigned i = 0; i < outputs; ++i)
    {
        statics.Print(3, "Output nr %u, set mode to %u, value = %u\n", i, m_outputMode[i], m_outputValue[i]);
        // Output number in the high four bits, mode in the low four: output 8 in mode 2 gives
        // 0x82.
        message.push_back(static_cast<unsigned char>((i << 4) | (m_outputMode[i] & 0x0F)));
        message.push_back(m_outputValue[i]);
    }
    // Format in bits 0 to 3, option in bits 4 and 5, enable from bit 6. The default settings 12,
    // 0, 1 give 0x0C + 0x40 = 0x4C.
    for (const T_ReaderSettings& reader : m_readerSettings)
        message.push_back(static_cast<unsigned char>((reader.format & 0x0F) | ((reader.option & 0x03) << 4) |
                                                     (reader.enable << 6)));
    message.push_back(0);
    message.push_back(0);
    return message;
}

bool TMbusSingleDoorCtrl::SetOutput(unsigned char index, T_OutputMode mode, unsigned char time,
                                    unsigned char extra)
{
    if (index >= outputs)
        return false;
    {
        // Recorded before the command goes out, so a later BuildProgram carries this setting even
        // when SendCommand returns false.
        std::lock_guard guard(m_lock);
        m_outputMode[index] = mode >= 1 && mode <= 6 ? mode : 0;
        m_outputValue[index] = mode >= 2 && mode <= 6 ? time : 0;
    }
    statics.Print(2, "DoorCtr::SetOutput, nr = %u, mode = %u, time = %u\n", index, mode, time);
    // Mode 6 packs two values of four bits into the byte: time 5 and extra 3 give 0x35. Larger
    // values lose their upper bits.
    const unsigned char value = mode == 6 ? static_cast<unsigned char>((time & 0x0F) | (extra << 4)) : time;
    const unsigned char command[4] = {MB_COMMAND, 1, static_cast<unsigned char>((index << 4) | (mode & 0x0F)),
                                      value};
    return SendCommand(command, sizeof command);
}

// True means that the command was recognised, not that it was sent: while disconnected it is
// dropped, and nothing here repeats it later.
bool TMbusSingleDoorCtrl::ExecuteCommand(TRmmCommand* command)
{
    if (!command || command->Index() != RMM_EXTENDED_DIAG)
        return false;
    if (Connected())
    {
        statics.Print(2, " DATA_TYPE_EXTENDED_DIAG\n");
        const unsigned char extendedDiag = MB_EXTENDED_DIAG;
        Send(&extendedDiag, 1);
    }
    return true;
}

void TMbusSingleDoorCtrl::HandleData(const unsigned char* data, int length)
{
    if (!data || length < 1)
        return;
    if (data[0] != MB_TYPE_RESPONSE)
    {
        TMbusModule::HandleData(data, length);
        return;
    }
    // A response naming another module type is ignored whole: it changes no version and starts no
    // programming. The two status bytes are optional, so 4 bytes are enough.
    if (length < 4 || data[1] != Type())
        return;
    SetVersion(static_cast<std::uint16_t>((data[2] << 8) | data[3]));
    {
        std::lock_guard guard(m_lock);
        if (length >= 5)
            m_status[0] = data[4];
        if (length >= 6)
            m_status[1] = data[5];
    }
    // Every accepted type response programs the module again. The lock is released by now, since
    // BuildProgram takes it as well.
    Program();
}

void TMbusSingleDoorCtrl::ReportInputTo(TBaseClass* object, unsigned input, std::uint8_t state,
                                        bool fromEvent, bool)
{
    // The state is added to the base id, so the input message ids must stay consecutive and in the
    // order of the states: state 2 is posted as MSG_INPUT_STATE + 2.
    const auto id = static_cast<std::uint16_t>(MSG_INPUT_STATE + state);
    if (fromEvent)
        statics.Print(2, "EVENT: Input alarm: %u,  inputNr: %u\n", id, input);
    Post(id, input, object);
}

void TMbusSingleDoorCtrl::HandleStatus(const unsigned char* data, int length)
{
    if (length < 5)
        return;
    statics.Print(3, "STATUS frame received\n");
    // Two inputs share a byte, the even one in the low half: data[1] = 0x21 is state 1 for input 0
    // and state 2 for input 1. Input 2 has the low half of data[2], and the tamper contact the
    // high half. This loop only prints, and runs before ReportStatusInputs so that it compares
    // with the state held before this frame.
    for (unsigned i = 0; i < inputs; ++i)
    {
        const unsigned char byte = data[1 + i / 2];
        const unsigned state = i % 2 ? byte >> 4 : byte & 0x0F;
        if (state != GetInputState(static_cast<unsigned char>(i)))
            statics.Print(2, "STATUS: State of input changed to %u, input nr %u\n", state, i);
    }
    ReportStatusInputs(data + 1);
    // The contact reads zero while the housing is open.
    const bool open = (data[2] >> 4) == 0;
    if (open != (GetTamperState(0) == 1))
        statics.Print(2, open ? "STATUS: State of tamper changed to TAMPER\n"
                              : "STATUS: State of tamper changed to TAMPER_RESTORE\n");
    TamperContact(0, open, false);
    {
        std::lock_guard guard(m_lock);
        m_status[0] = data[3];
    }
    // Bit 1 of the first status byte is the low-power flag. SetPowerLow locks m_lock itself, so
    // the block above must have ended before this call.
    SetPowerLow((data[3] & 0x02) != 0, false);
    std::lock_guard guard(m_lock);
    m_status[1] = data[4];
}

// The stored flag starts at 0, so a first status frame with good power posts nothing, whereas a
// restore event is posted even when no low power was known.
void TMbusSingleDoorCtrl::SetPowerLow(bool low, bool fromEvent)
{
    {
        std::lock_guard guard(m_lock);
        // STATUS reports a change only; EVENT every code.
        if (!fromEvent && m_powerLow == (low ? 1 : 0))
            return;
        m_powerLow = low ? 1 : 0;
    }
    if (!fromEvent)
        statics.Print(2, low ? "STATUS: POWER_LOW trouble set\n" : "STATUS: POWER_LOW trouble cleared\n");
    Post(low ? MSG_POWER_LOW : MSG_POWER_LOW_RESTORE, 0, this);
}

int TMbusSingleDoorCtrl::WiegandData(const unsigned char* block, int available)
{
    if (available < 1)
        return 0;
    const unsigned char header = block[0];
    // The header's low 7 bits count the card's bits, rounded up to whole bytes; its top bit picks
    // the reader. Header 0x9A is reader 1 with 26 bits: (26 + 7) / 8 = 4 bytes, 5 with the header.
    // A count of zero still gives 1, so 0 is free to mean a block that was cut off.
    const int length = 1 + ((header & 0x7F) + 7) / 8;
    if (length > available)
        return 0;
    const unsigned reader = header >> 7;
    TBaseClass* object;
    {
        std::lock_guard guard(m_lock);
        object = m_readerObject[reader];
    }
    // The block is posted with its header, so the receiver can read the bit count. The length is
    // returned even when nobody is there to receive it, as the caller must still step over the
    // block.
    if (TMessageQueue* queue = ReportQueue(); queue && object)
        queue->PostMessageA(MSG_READER_CARD, 1, block, static_cast<std::uint16_t>(length), object);
    return length;
}

void TMbusSingleDoorCtrl::HandleEvent(const unsigned char* codes, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const unsigned char code = codes[k];
        if (code <= 0x11 || (code >= 0x3A && code <= 0x3F))
        {
            ReportInputCode(code, false);
            continue;
        }
        switch (code)
        {
        case EV_WIEGAND_DATA:
        {
            statics.Print(2, "EVENT: Wiegand Raw Data\n");
            const int used = WiegandData(codes + k + 1, count - k - 1);
            // A block cut off by the end of the report leaves nothing after it to decode.
            if (used == 0)
                return;
            // Moves k to the block's last byte, and the loop's own step then reaches the next
            // code. With the code at k = 2 and 5 bytes used, k becomes 7 and decoding goes on at
            // 8.
            k += used;
            break;
        }
        case EV_DOOR_TAMPER:
        case EV_DOOR_TAMPER_RESTORE:
            statics.Print(2, code == EV_DOOR_TAMPER ? "EVENT: Tamper\n" : "EVENT: Tamper restore\n");
            TamperContact(0, code == EV_DOOR_TAMPER, true);
            break;
        case EV_DOOR_POWER_LOW:
        case EV_DOOR_POWER_RESTORE:
            statics.Print(2, code == EV_DOOR_POWER_LOW ? "EVENT: Power Low\n" : "EVENT: Power Low Restore\n");
            SetPowerLow(code == EV_DOOR_POWER_LOW, true);
            break;
        case EV_DOOR_RESTART:
            statics.Print(2, "EVENT: Restart\n");
            Post(MSG_MODULE_RESTART, 0, this);
            break;
        case EV_DOOR_OVERFLOW:
            statics.Print(2, "EVENT: Overflow\n");
            Post(MSG_MODULE_OVERFLOW, 0, this);
            break;
        default:
            // An unknown code is taken to be a single byte, so decoding continues with the one
            // after it.
            statics.Print(2, "EVENT: event not known, nr %u\n", code);
            break;
        }
    }
}

} // namespace KovLibrary
