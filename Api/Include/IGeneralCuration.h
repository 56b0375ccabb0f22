/*
 * Declares the calls through which a client reads and changes a display's general settings, most
 * of them as a setter and getter for one value. The methods are pure virtual and the interface
 * keeps no data, so an implementing class decides how a value reaches the display. Each method
 * returns a RESULT and hands its values back through pointer arguments, so the RESULT is to be
 * tested before an output is used. An object comes from ICuration::GetGeneralCuration with one
 * reference, which the caller gives back.
 */
#pragma once

#include "IRefCount.h"
#include "ResultCodes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrelo {

// Declared outside the client namespace, and only by name: pointers to it are enough here, while
// code that uses a returned buffer must include its full definition.
class RefCountedBuffer;

namespace vantorra {
namespace client {

// The display's general, appearance, image, resolution and clock settings.
class IGeneralCuration : public virtual IRefCount {
public:
    // A resolution as the display names it (two strings, in wire order).
    struct Resolution {
        // Both parts are text, so code that needs numbers calls GetResolutionDimensions and does
        // not parse these.
        std::string first;
        std::string second;
    };

    // One entry of the display's time-zone list (three strings, in wire order).
    struct TimeZone {
        std::string first;
        std::string second;
        std::string third;
    };

    virtual RESULT GetModificationTimestamp(uint64_t* timestamp) = 0;
    virtual RESULT SetLaunchOnSystemStartup(bool enabled) = 0;
    virtual RESULT GetLaunchOnSystemStartup(bool* enabled) = 0;
    virtual RESULT SetServerImage(uint32_t imageIndex, const std::string& filePath) = 0;
    virtual RESULT GetServerImageThumbnailEncoded(uint32_t imageIndex, std::string* format,
                                                  RefCountedBuffer** data) = 0;
    // The stride comes back apart from the width, so a reader steps from one row to the next by
    // the stride and does not work it out from the width.
    virtual RESULT GetServerImageThumbnail(uint32_t imageIndex, uint32_t* width, uint32_t* height, uint32_t* stride,
                                           RefCountedBuffer** pixels) = 0;
    virtual RESULT GetServerImageFilename(uint32_t imageIndex, std::string* fileName) = 0;
    // A plain number with no enum in this interface, so the compiler accepts any value here.
    virtual RESULT SetIconAlignment(uint32_t alignment) = 0;
    virtual RESULT GetIconAlignment(uint32_t* alignment) = 0;
    virtual RESULT SetLaunchOnClientConnect(bool enabled) = 0;
    virtual RESULT GetLaunchOnClientConnect(bool* enabled) = 0;
    virtual RESULT SetHideOnLastClientDisconnect(bool enabled) = 0;
    virtual RESULT GetHideOnLastClientDisconnect(bool* enabled) = 0;
    virtual RESULT SetMediaAlignmentOnExitMode(uint32_t mode) = 0;
    virtual RESULT GetMediaAlignmentOnExitMode(uint32_t* mode) = 0;
    // All five arguments have the same type, so a swapped pair compiles unnoticed; GetWindowMode
    // returns them under the same names and in the same order.
    virtual RESULT SetWindowMode(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth, uint32_t fifth) = 0;
    virtual RESULT GetWindowMode(uint32_t* first, uint32_t* second, uint32_t* third, uint32_t* fourth,
                                 uint32_t* fifth) = 0;
    // Reads two flags where SetVantorraEnabled takes one, so the pair is not a plain round trip.
    virtual RESULT GetVantorraEnabled(bool* first, bool* second) = 0;
    virtual RESULT SetVantorraEnabled(bool enabled) = 0;
    virtual RESULT GetMinimumDashboardVersionRequired(std::string* version) = 0;
    virtual RESULT DisconnectAllUsers() = 0;
    virtual RESULT GetLocalConfigurationEnabled(bool* enabled) = 0;
    virtual RESULT SetLocalConfigurationEnabled(bool enabled) = 0;
    virtual RESULT GetBrowserConfigurationEnabled(bool* enabled) = 0;
    virtual RESULT SetBrowserConfigurationEnabled(bool enabled) = 0;
    virtual RESULT GetTheme(uint32_t* theme) = 0;
    virtual RESULT SetTheme(uint32_t theme) = 0;
    virtual RESULT GetSplashScreenEnabled(bool* enabled) = 0;
    virtual RESULT SetSplashScreenEnabled(bool enabled) = 0;
    virtual RESULT GetAdvancedRenderingEnabled(bool* enabled) = 0;
    virtual RESULT SetAdvancedRenderingEnabled(bool enabled) = 0;
    virtual RESULT GetAutoConnectOnClientLaunchEnabled(bool* enabled) = 0;
    virtual RESULT SetAutoConnectOnClientLaunchEnabled(bool enabled) = 0;
    virtual RESULT GetLanguage(std::string* language) = 0;
    virtual RESULT SetLanguage(const std::string& language) = 0;
    virtual RESULT GetResolution(Resolution* resolution) = 0;
    virtual RESULT GetResolutionDimensions(uint32_t* width, uint32_t* height) = 0;
    // Takes the same two-string form that GetResolution and GetAvailableResolutions fill in, so an
    // entry from the list can be passed on as it is.
    virtual RESULT SetResolution(const Resolution& resolution) = 0;
    virtual RESULT GetAvailableResolutions(std::vector<Resolution>* resolutions) = 0;
    virtual RESULT GetAllTimeZones(std::vector<TimeZone>* timeZones, const std::string& filter) = 0;
    // Takes a single string and not a TimeZone entry, so an entry from GetAllTimeZones cannot be
    // passed whole.
    virtual RESULT SetTimeZone(const std::string& timeZone) = 0;
    virtual RESULT GetTimeZone(std::string* timeZone) = 0;
    virtual RESULT SetTime(int64_t time) = 0;
    virtual RESULT GetTime(int64_t* time) = 0;
    virtual RESULT Set24HourTime(bool enabled) = 0;
    virtual RESULT Get24HourTime(bool* enabled) = 0;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
