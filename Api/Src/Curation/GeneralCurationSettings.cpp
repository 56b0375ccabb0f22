// The display's start-up, session, appearance, language and clock settings.

#include "GeneralCurationImpl.h"

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// These numbers select the operation within IID_GENERAL_CURATION and have to agree with what the
// receiving side expects, so they cannot be renumbered for tidiness. The gaps matter too: 2, 3, 19
// to 21, 23, 32 to 35 and 46 are not used by the operations below.
constexpr uint16_t METHOD_SET_LAUNCH_ON_SYSTEM_STARTUP = 0;
constexpr uint16_t METHOD_GET_LAUNCH_ON_SYSTEM_STARTUP = 1;
constexpr uint16_t METHOD_SET_ICON_ALIGNMENT = 4;
constexpr uint16_t METHOD_GET_ICON_ALIGNMENT = 5;
constexpr uint16_t METHOD_SET_LAUNCH_ON_CLIENT_CONNECT = 6;
constexpr uint16_t METHOD_GET_LAUNCH_ON_CLIENT_CONNECT = 7;
constexpr uint16_t METHOD_SET_HIDE_ON_LAST_CLIENT_DISCONNECT = 8;
constexpr uint16_t METHOD_GET_HIDE_ON_LAST_CLIENT_DISCONNECT = 9;
// From here the getter sometimes has the lower number of a pair and sometimes the setter: 10 reads
// and 11 writes, but 38 writes and 39 reads. A number can't be worked out from that of its
// partner.
constexpr uint16_t METHOD_GET_VANTORRA_ENABLED = 10;
constexpr uint16_t METHOD_SET_VANTORRA_ENABLED = 11;
constexpr uint16_t METHOD_DISCONNECT_ALL_USERS = 12;
constexpr uint16_t METHOD_GET_WINDOW_MODE = 13;
constexpr uint16_t METHOD_SET_WINDOW_MODE = 14;
constexpr uint16_t METHOD_GET_LOCAL_CONFIGURATION_ENABLED = 15;
constexpr uint16_t METHOD_SET_LOCAL_CONFIGURATION_ENABLED = 16;
constexpr uint16_t METHOD_GET_SPLASH_SCREEN_ENABLED = 17;
constexpr uint16_t METHOD_SET_SPLASH_SCREEN_ENABLED = 18;
constexpr uint16_t METHOD_GET_MODIFICATION_TIMESTAMP = 22;
constexpr uint16_t METHOD_GET_THEME = 24;
constexpr uint16_t METHOD_SET_THEME = 25;
constexpr uint16_t METHOD_GET_ADVANCED_RENDERING_ENABLED = 26;
constexpr uint16_t METHOD_SET_ADVANCED_RENDERING_ENABLED = 27;
constexpr uint16_t METHOD_GET_LANGUAGE = 28;
constexpr uint16_t METHOD_SET_LANGUAGE = 29;
constexpr uint16_t METHOD_GET_BROWSER_CONFIGURATION_ENABLED = 30;
constexpr uint16_t METHOD_SET_BROWSER_CONFIGURATION_ENABLED = 31;
constexpr uint16_t METHOD_GET_MINIMUM_DASHBOARD_VERSION = 36;
constexpr uint16_t METHOD_GET_ALL_TIME_ZONES = 37;
constexpr uint16_t METHOD_SET_TIME_ZONE = 38;
constexpr uint16_t METHOD_GET_TIME_ZONE = 39;
constexpr uint16_t METHOD_SET_TIME = 40;
constexpr uint16_t METHOD_GET_TIME = 41;
constexpr uint16_t METHOD_SET_MEDIA_ALIGNMENT_ON_EXIT_MODE = 42;
constexpr uint16_t METHOD_GET_MEDIA_ALIGNMENT_ON_EXIT_MODE = 43;
constexpr uint16_t METHOD_GET_AUTO_CONNECT_ON_CLIENT_LAUNCH = 44;
constexpr uint16_t METHOD_SET_AUTO_CONNECT_ON_CLIENT_LAUNCH = 45;
constexpr uint16_t METHOD_SET_24_HOUR_TIME = 47;
constexpr uint16_t METHOD_GET_24_HOUR_TIME = 48;

// Three strings, each at least its 32-bit count.
constexpr uint32_t MIN_TIME_ZONE_BYTES = 12;

}  // namespace

// Shows the shape of a plain getter: no request writer, because there is nothing to send, and a
// reader that ties one stream method to the caller's target. The stream method must match the
// width on the wire, here an unsigned 64-bit value. ReadingReplyOnFailure is passed by just three
// getters: this one, GetLaunchOnSystemStartup and GetIconAlignment.
RESULT GeneralCurationImpl::GetModificationTimestamp(uint64_t* timestamp)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_GET_MODIFICATION_TIMESTAMP, nullptr,
                ReadValue(&IDataStream::ReadUint64, timestamp), ReadingReplyOnFailure());
    FUNCTION_GUARD_END
}

// Shows the shape of a plain setter: one value goes into the request, and the null reader means
// that this method takes nothing from the reply. Success or failure reaches the caller only
// through the RESULT.
RESULT GeneralCurationImpl::SetLaunchOnSystemStartup(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_SET_LAUNCH_ON_SYSTEM_STARTUP,
                WriteValue(&IDataStream::WriteBool, enabled), nullptr);
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::GetLaunchOnSystemStartup(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_GET_LAUNCH_ON_SYSTEM_STARTUP, nullptr,
                ReadValue(&IDataStream::ReadBool, enabled), ReadingReplyOnFailure());
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::SetIconAlignment(uint32_t alignment)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_SET_ICON_ALIGNMENT,
                WriteValue(&IDataStream::WriteUint32, alignment), nullptr);
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::GetIconAlignment(uint32_t* alignment)
{
    FUNCTION_GUARD_BEGIN
    // Stored whatever the outcome of the call: 0 when the reply holds none.
    return Call(
        CURATION_SITE, IID_GENERAL_CURATION, METHOD_GET_ICON_ALIGNMENT, nullptr,
        [alignment](IDataStream* reply) {
            // A local variable takes the value first, so that the caller's target gets a defined
            // number even though the result of ReadWhole is not tested.
            uint32_t value = 0;
            ReadWhole(reply, &IDataStream::ReadUint32, &value);
            *alignment = value;
            // A short reply is no error for this reader, so a 0 sent by the display and a reply
            // without a value look the same in the target.
            return RESULT_OK;
        },
        ReadingReplyOnFailure());
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::SetLaunchOnClientConnect(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_SET_LAUNCH_ON_CLIENT_CONNECT,
                WriteValue(&IDataStream::WriteBool, enabled), nullptr);
    FUNCTION_GUARD_END
}

// Unlike GetLaunchOnSystemStartup, this getter passes no options, so the two may treat a failed
// call differently; keep that in mind before merging them into one helper.
RESULT GeneralCurationImpl::GetLaunchOnClientConnect(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_GET_LAUNCH_ON_CLIENT_CONNECT, nullptr,
                ReadValue(&IDataStream::ReadBool, enabled));
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::SetHideOnLastClientDisconnect(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_SET_HIDE_ON_LAST_CLIENT_DISCONNECT,
                WriteValue(&IDataStream::WriteBool, enabled), nullptr);
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::GetHideOnLastClientDisconnect(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_GET_HIDE_ON_LAST_CLIENT_DISCONNECT, nullptr,
                ReadValue(&IDataStream::ReadBool, enabled));
    FUNCTION_GUARD_END
}

// The value travels in 16 bits, and the mask drops the rest without an error: 0x10002 is sent as
// 2. This is also the only setter here that passes ReturningCallResult, so it should not be folded
// into the common setter shape.
RESULT GeneralCurationImpl::SetMediaAlignmentOnExitMode(uint32_t mode)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_SET_MEDIA_ALIGNMENT_ON_EXIT_MODE,
                WriteValue(&IDataStream::WriteUint16, static_cast<uint16_t>(mode & 0xFFFF)), nullptr,
                ReturningCallResult());
    FUNCTION_GUARD_END
}

// Reads the 16 bits that the setter sends and widens them, so the result lies between 0 and 65535.
// A mode set as 0x10002 can't come back as such.
RESULT GeneralCurationImpl::GetMediaAlignmentOnExitMode(uint32_t* mode)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_GET_MEDIA_ALIGNMENT_ON_EXIT_MODE, nullptr,
                [mode](IDataStream* reply) {
                    // The reader needs a 16-bit variable of its own, since the caller's target is
                    // 32 bits wide and can't be handed to ReadUint16. Starting at 0 gives the
                    // target a defined value if the read fails.
                    uint16_t value = 0;
                    ReadWhole(reply, &IDataStream::ReadUint16, &value);
                    *mode = value;
                    return RESULT_OK;
                });
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::SetWindowMode(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth,
                                          uint32_t fifth)
{
    FUNCTION_GUARD_BEGIN
    return Call(
        CURATION_SITE, IID_GENERAL_CURATION, METHOD_SET_WINDOW_MODE,
        [=](IDataStream* request) {
            // The elements of a braced list are evaluated from left to right, so the values enter
            // the request from first to fifth. Plain function arguments would have no such fixed
            // order. All five writes have run by the time InOrder sees their results, so an early
            // failure does not skip the later writes.
            return InOrder({request->WriteUint32(first), request->WriteUint32(second), request->WriteUint32(third),
                            request->WriteUint32(fourth), request->WriteUint32(fifth)});
        },
        nullptr);
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::GetWindowMode(uint32_t* first, uint32_t* second, uint32_t* third, uint32_t* fourth,
                                          uint32_t* fifth)
{
    // The lambda copies the five pointers, not the numbers behind them, so it writes straight into
    // the caller's variables.
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_GET_WINDOW_MODE, nullptr, [=](IDataStream* reply) {
        // After the first value the reply lacks, the stream reads nothing more.
        for (uint32_t* target : {first, second, third, fourth, fifth}) {
            // The targets are filled in the order in which SetWindowMode writes its values;
            // changing one order without the other would mix up the fields.
            ReadWhole(reply, &IDataStream::ReadUint32, target);
        }
        // Success is reported even for a short reply. With three values in it, the fourth and
        // fifth targets get no value from the reply and the result does not show it, so callers do
        // well to initialize all five.
        return RESULT_OK;
    });
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::GetVantorraEnabled(bool* first, bool* second)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_GET_VANTORRA_ENABLED, nullptr,
                [first, second](IDataStream* reply) {
                    // The two flags have the same type, so swapping these reads would compile and
                    // quietly exchange the answers.
                    ReadWhole(reply, &IDataStream::ReadBool, first);
                    ReadWhole(reply, &IDataStream::ReadBool, second);
                    // As in GetWindowMode, a missing flag does not turn into an error here.
                    return RESULT_OK;
                });
    FUNCTION_GUARD_END
}

// Sends one flag only, although the getter reads two, so writing back what was read can't restore
// both.
RESULT GeneralCurationImpl::SetVantorraEnabled(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_SET_VANTORRA_ENABLED,
                WriteValue(&IDataStream::WriteBool, enabled), nullptr);
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::GetMinimumDashboardVersionRequired(std::string* version)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_GET_MINIMUM_DASHBOARD_VERSION, nullptr,
                ReadValue(&IDataStream::ReadString, version));
    FUNCTION_GUARD_END
}

// Both callbacks are null: the request has no arguments and the reply carries nothing this method
// reads. The method number alone says what to do.
RESULT GeneralCurationImpl::DisconnectAllUsers()
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_DISCONNECT_ALL_USERS, nullptr, nullptr);
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::GetLocalConfigurationEnabled(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_GET_LOCAL_CONFIGURATION_ENABLED, nullptr,
                ReadValue(&IDataStream::ReadBool, enabled));
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::SetLocalConfigurationEnabled(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_SET_LOCAL_CONFIGURATION_ENABLED,
                WriteValue(&IDataStream::WriteBool, enabled), nullptr);
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::GetBrowserConfigurationEnabled(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_GET_BROWSER_CONFIGURATION_ENABLED, nullptr,
                ReadValue(&IDataStream::ReadBool, enabled));
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::SetBrowserConfigurationEnabled(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_SET_BROWSER_CONFIGURATION_ENABLED,
                WriteValue(&IDataStream::WriteBool, enabled), nullptr);
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::GetTheme(uint32_t* theme)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_GET_THEME, nullptr,
                ReadValue(&IDataStream::ReadUint32, theme));
    FUNCTION_GUARD_END
}

// The number is passed on as it is; this method has no range check, so whether a theme exists is
// not decided here.
RESULT GeneralCurationImpl::SetTheme(uint32_t theme)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_SET_THEME, WriteValue(&IDataStream::WriteUint32, theme),
                nullptr);
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::GetSplashScreenEnabled(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_GET_SPLASH_SCREEN_ENABLED, nullptr,
                ReadValue(&IDataStream::ReadBool, enabled));
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::SetSplashScreenEnabled(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_SET_SPLASH_SCREEN_ENABLED,
                WriteValue(&IDataStream::WriteBool, enabled), nullptr);
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::GetAdvancedRenderingEnabled(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_GET_ADVANCED_RENDERING_ENABLED, nullptr,
                ReadValue(&IDataStream::ReadBool, enabled));
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::SetAdvancedRenderingEnabled(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_SET_ADVANCED_RENDERING_ENABLED,
                WriteValue(&IDataStream::WriteBool, enabled), nullptr);
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::GetAutoConnectOnClientLaunchEnabled(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_GET_AUTO_CONNECT_ON_CLIENT_LAUNCH, nullptr,
                ReadValue(&IDataStream::ReadBool, enabled));
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::SetAutoConnectOnClientLaunchEnabled(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_SET_AUTO_CONNECT_ON_CLIENT_LAUNCH,
                WriteValue(&IDataStream::WriteBool, enabled), nullptr);
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::GetLanguage(std::string* language)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_GET_LANGUAGE, nullptr,
                ReadValue(&IDataStream::ReadString, language));
    FUNCTION_GUARD_END
}

// The text is sent without any check or change in this method, so a caller that wants a certain
// form has to supply it.
RESULT GeneralCurationImpl::SetLanguage(const std::string& language)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_SET_LANGUAGE,
                WriteValue(&IDataStream::WriteString, language), nullptr);
    FUNCTION_GUARD_END
}

// Asks for the time zones that match a filter and rebuilds the list from a counted reply. The
// filter is only sent along; no entry is dropped on this side. The caller's list is emptied before
// the call, so after any failure it is empty and never holds old or partial entries.
RESULT GeneralCurationImpl::GetAllTimeZones(std::vector<TimeZone>* timeZones, const std::string& filter)
{
    FUNCTION_GUARD_BEGIN
    timeZones->clear();
    // Held in a variable because the call and the step inside the reader both need it and should
    // name the same place.
    const CurationSite site = CURATION_SITE;
    CurationCallOptions options;
    options.stepsLogFailures = true;
    // The reader captures by reference, including the local site and the caller's pointer, so it
    // is valid only while this method is running and must not be kept for later.
    return Call(
        site, IID_GENERAL_CURATION, METHOD_GET_ALL_TIME_ZONES, WriteValue(&IDataStream::WriteString, filter),
        [&](IDataStream* reply) {
            // The check divides the bytes left instead of multiplying the count, because a 32-bit
            // product could wrap: 357913942 times 12 gives 8. With 40 bytes left, 40 / 12 allows 3
            // entries, so a count of 3 goes on to the loop and a count of 4 fails before anything
            // is read. A count of 0 passes and yields an empty list with success.
            const uint32_t count = ReadListCount(reply, &IDataStream::ReadUint32);
            // The count comes from the display: believe no more entries than
            // the reply can hold, and take the list only when it is whole.
            RESULT r = count > CurationBytesLeft(reply) / MIN_TIME_ZONE_BYTES ? RESULT_FAIL : RESULT_OK;
            std::vector<TimeZone> zones;
            // The test of r ends the loop at the first entry that can't be read, and skips it
            // altogether when the count was refused above. Passing that check does not prove the
            // list complete, since entries with text need more than 12 bytes.
            for (uint32_t i = 0; i < count && Succeeded(r); ++i) {
                TimeZone zone;
                // The braced list fixes the order of the reads, which must follow the order of the
                // strings in the reply.
                r = InOrder(
                    {reply->ReadString(zone.first), reply->ReadString(zone.second), reply->ReadString(zone.third)});
                // An entry whose read failed is added too, but that does no harm, because the
                // whole local list is then discarded.
                zones.push_back(zone);
            }
            if (Succeeded(r)) {
                // Swapping hands over the entries without copying their strings, and the local
                // list takes the emptied one in exchange.
                timeZones->swap(zones);
            }
            // An excessive count and a failed read both arrive here as a failed r, so they share
            // this message.
            return CurationStep(site, r, "Unable to read time zones from stream");
        },
        options);
    FUNCTION_GUARD_END
}

// Takes a single string, not the three-string TimeZone that GetAllTimeZones returns, so a caller
// has to pick one member of an entry.
RESULT GeneralCurationImpl::SetTimeZone(const std::string& timeZone)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_SET_TIME_ZONE,
                WriteValue(&IDataStream::WriteString, timeZone), nullptr);
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::GetTimeZone(std::string* timeZone)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_GET_TIME_ZONE, nullptr,
                ReadValue(&IDataStream::ReadString, timeZone));
    FUNCTION_GUARD_END
}

// The value is signed and passed on without conversion, so negative times go out unchanged.
// GetModificationTimestamp uses an unsigned type, so the two should not share a helper blindly.
RESULT GeneralCurationImpl::SetTime(int64_t time)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_SET_TIME, WriteValue(&IDataStream::WriteInt64, time),
                nullptr);
    FUNCTION_GUARD_END
}

// Reads the same signed 64-bit form that SetTime writes, again without conversion, so both sides
// of the pair use one unit.
RESULT GeneralCurationImpl::GetTime(int64_t* time)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_GET_TIME, nullptr,
                ReadValue(&IDataStream::ReadInt64, time));
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::Set24HourTime(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_SET_24_HOUR_TIME,
                WriteValue(&IDataStream::WriteBool, enabled), nullptr);
    FUNCTION_GUARD_END
}

// Reads just the display flag; GetTime returns its plain number whichever way this is set.
RESULT GeneralCurationImpl::Get24HourTime(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_GET_24_HOUR_TIME, nullptr,
                ReadValue(&IDataStream::ReadBool, enabled));
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
