// The long-poll table: rows of data, filled into the per-code lookup.
#include "sas/SASLongPolls.h"

#include <cstring>

#include "sas/SASAnswers.h"

const TLongPollRow kLongPollRows[] = {
    {0x01, 'S', 4, hostsets::Shutdown, "Shutdown (lock out play)"},
    {0x02, 'S', 4, hostsets::Startup, "Startup (enable play)"},
    {0x03, 'S', 4, hostsets::SoundOff, "Sound off"},
    {0x04, 'S', 4, hostsets::SoundOn, "Sound on"},
    {0x05, 'S', 4, nullptr, "Reel spin or game play sounds disabled"},
    {0x06, 'S', 4, hostsets::EnableBillAcceptor, "Enable bill acceptor"},
    {0x07, 'S', 4, hostsets::DisableBillAcceptor, "Disable bill acceptor"},
    {0x08, 'S', 9, nullptr, "Configure bill denominations"},
    {0x09, 'M', 4, nullptr, "Enable/disable game N"},
    {0x0A, 'S', 4, nullptr, "Enter maintenance mode"},
    {0x0B, 'S', 4, nullptr, "Exit maintenance mode"},
    {0x0C, 'S', 8, nullptr, "Set sound volume"},
    {0x0D, 'S', 8, nullptr, "Play sound"},
    {0x0E, 'S', 5, hostsets::RealTimeEvents, "Enable/disable real time event reporting"},
    {0x0F, 'R', 2, hostreads::Meters, "Long poll 0F"},
    {0x10, 'R', 2, hostreads::Meters, "Long poll 10"},
    {0x11, 'R', 2, hostreads::Meters, "Long poll 11"},
    {0x12, 'R', 2, hostreads::Meters, "Long poll 12"},
    {0x13, 'R', 2, hostreads::Meters, "Long poll 13"},
    {0x14, 'R', 2, hostreads::Meters, "Long poll 14"},
    {0x15, 'R', 2, hostreads::Meters, "Long poll 15"},
    {0x16, 'R', 2, hostreads::Meters, "Long poll 16"},
    {0x17, 'R', 2, hostreads::Meters, "Long poll 17"},
    {0x18, 'R', 2, hostreads::Meters, "Long poll 18"},
    {0x19, 'R', 2, hostreads::Meters, "Long poll 19"},
    {0x1A, 'R', 2, hostreads::Meters, "Send current credits"},
    {0x1B, 'R', 2, hostreads::HandpayInfo, "Send handpay information"},
    {0x1C, 'R', 2, hostreads::Meters, "Long poll 1C"},
    {0x1E, 'R', 2, hostreads::Meters, "Long poll 1E"},
    {0x1F, 'R', 2, hostreads::MachineId, "Send gaming machine ID and information"},
    {0x20, 'R', 2, hostreads::Meters, "Long poll 20"},
    {0x21, 'S', 6, nullptr, "Long poll 21"},
    {0x2A, 'R', 2, hostreads::Meters, "Long poll 2A"},
    {0x2B, 'R', 2, hostreads::Meters, "Long poll 2B"},
    {0x2C, 'R', 2, hostreads::Meters, "Long poll 2C"},
    {0x2D, 'M', 6, multipart::HandPaidCancelledCredits, "Send handpaid cancelled credits"},
    {0x2E, 'S', 6, nullptr, "Long poll 2E"},
    {0x2F, 'M', -1, multipart::SelectedMeters, "Send selected meters for game N"},
    {0x31, 'R', 2, hostreads::Meters, "Long poll 31"},
    {0x32, 'R', 2, hostreads::Meters, "Long poll 32"},
    {0x33, 'R', 2, hostreads::Meters, "Long poll 33"},
    {0x34, 'R', 2, hostreads::Meters, "Long poll 34"},
    {0x35, 'R', 2, hostreads::Meters, "Long poll 35"},
    {0x36, 'R', 2, hostreads::Meters, "Long poll 36"},
    {0x37, 'R', 2, hostreads::Meters, "Long poll 37"},
    {0x38, 'R', 2, hostreads::Meters, "Long poll 38"},
    {0x39, 'R', 2, hostreads::Meters, "Long poll 39"},
    {0x3A, 'R', 2, hostreads::Meters, "Long poll 3A"},
    {0x3B, 'R', 2, hostreads::Meters, "Long poll 3B"},
    {0x3C, 'R', 2, hostreads::Meters, "Long poll 3C"},
    {0x3D, 'R', 2, hostreads::CashoutTicketInfo, "Long poll 3D"},
    {0x3E, 'R', 2, hostreads::Meters, "Long poll 3E"},
    {0x3F, 'R', 2, hostreads::Meters, "Long poll 3F"},
    {0x40, 'R', 2, hostreads::Meters, "Long poll 40"},
    {0x41, 'R', 2, hostreads::Meters, "Long poll 41"},
    {0x42, 'R', 2, hostreads::Meters, "Long poll 42"},
    {0x43, 'R', 2, hostreads::Meters, "Long poll 43"},
    {0x44, 'R', 2, hostreads::Meters, "Long poll 44"},
    {0x45, 'R', 2, hostreads::Meters, "Long poll 45"},
    {0x46, 'R', 2, hostreads::Meters, "Long poll 46"},
    {0x47, 'R', 2, nullptr, "Long poll 47"},
    {0x48, 'R', 2, hostreads::LastBill, "Send last accepted bill information"},
    {0x49, 'R', 2, hostreads::Meters, "Long poll 49"},
    {0x4A, 'R', 2, hostreads::Meters, "Long poll 4A"},
    {0x4C, 'S', 10, hostsets::SetValidationId, "Set secure enhanced validation ID"},
    {0x4D, 'S', 5, hostsets::ValidationInfo, "Send enhanced validation information"},
    {0x50, 'S', 5, hostsets::ValidationMeters, "Send validation meters"},
    {0x51, 'R', 2, hostreads::GamesImplemented, "Long poll 51"},
    {0x52, 'M', 6, multipart::GameMeters, "Send game N meters"},
    {0x54, 'R', 2, hostreads::VersionAndSerial, "Send SAS version ID and gaming machine serial number"},
    {0x55, 'R', 2, nullptr, "Long poll 55"},
    {0x56, 'R', 3, nullptr, "Long poll 56"},
    {0x57, 'R', 2, hostreads::PendingCashout, "Long poll 57"},
    {0x58, 'S', 13, hostsets::ReceiveValidationNumber, "Receive validation number"},
    {0x6F, 'M', -1, multipart::ExtendedMeters, "Send extended meters for game N"},
    {0x70, 'R', 2, hostreads::TicketValidationData, "Send ticket validation data"},
    {0x71, 'S', -1, hostsets::RedeemTicket, "Redeem ticket"},
    {0x72, 'S', -1, aftpolls::TransferFunds, "AFT transfer funds"},
    {0x73, 'S', -1, aftpolls::Register, "AFT register gaming machine"},
    {0x74, 'S', 8, aftpolls::LockAndStatus, "AFT game lock and status request"},
    {0x75, 'S', -1, nullptr, "Long poll 75"},
    {0x76, 'S', -1, nullptr, "Long poll 76"},
    {0x7B, 'S', -1, hostsets::ExtendedValidationStatus, "Extended validation status"},
    {0x7C, 'S', -1, hostsets::SetExtendedTicketData, "Set extended ticket data"},
    {0x7D, 'S', -1, hostsets::SetTicketData, "Set ticket data"},
    {0x7E, 'R', 2, hostreads::DateTime, "Send current date and time"},
    {0x7F, 'S', 11, hostsets::SetDateTime, "Receive date and time"},
    {0x8F, 'R', 2, hostreads::ReelStops, "Long poll 8F"},
    {0xA0, 'M', 6, multipart::EnabledFeatures, "Send enabled features"},
    {0xAF, 'M', -1, multipart::ExtendedMeters, "Send extended meters for game N (alternate)"},
    {0xB1, 'R', 2, hostreads::CurrentDenomination, "Send current player denomination"},
    {0xB2, 'R', 2, hostreads::EnabledDenominations, "Send enabled player denominations"},
    {0xB3, 'R', 2, nullptr, "Long poll B3"},
};
const int kLongPollRowCount = sizeof kLongPollRows / sizeof kLongPollRows[0];

// Indexed directly by the code byte, so every uint8_t code is in range; a code that has no row
// keeps type ' ', length 0, an empty description and no answer builder.
TLongPollDesc locLongPolls[256];

// Two passes: the first blanks all 256 entries, the second copies each row into the entry at its
// code. Because every entry is blanked first, a second call rebuilds exactly the same table.
int sas_PopulateLongPollsDesc() {
    for (TLongPollDesc& d : locLongPolls) {
        d.type = ' ';
        d.length = 0;
        d.description[0] = 0;
        d.answer = nullptr;
    }
    // Rows are applied in array order, so if one code appeared in two rows the later row would
    // win.
    for (const TLongPollRow& row : kLongPollRows) {
        TLongPollDesc& d = locLongPolls[row.code];
        d.type = row.type;
        d.length = row.length;
        // A description longer than the field is cut to 127 characters; the explicit terminator on
        // the next line keeps the field terminated even when strncpy filled it completely.
        strncpy(d.description, row.description, sizeof d.description - 1);
        d.description[sizeof d.description - 1] = 0;
        // A row with a null builder keeps a null answer here, so the poll stays known (its type
        // and length still frame it) but gets no answer.
        d.answer = row.answer;
    }
    return 1;
}

namespace {
// The table is usable from program start; Load fills it again.
[[maybe_unused]] const int kFilledAtStart = sas_PopulateLongPollsDesc();
}  // namespace
