/*
 * Declares the client object through which a program reads and changes the general settings of a
 * display: start-up behaviour, server images, appearance, resolution, language and clock. The
 * settings themselves are not cached here: a getter hands its answer back through the caller's
 * pointers, and the RESULT tells whether the operation worked. In GeneralCurationSettings.cpp each
 * operation becomes one Call with a method number, an optional writer for the request and an
 * optional reader for the reply. The only state the class adds is a mutex that several objects may
 * share.
 */
#pragma once

#include "CurationCallFrame.h"
#include "IGeneralCuration.h"

#include <memory>
#include <mutex>

namespace tavrelo {
namespace vantorra {
namespace client {

class GeneralCurationImpl : public CurationObject<IGeneralCuration> {
public:
    // An object built this way gets a mutex of its own from the initializer of m_uploadLock, so it
    // does not exclude uploads made through any other object.
    GeneralCurationImpl() = default;
    // uploadLock is shared by every general object of one connection.
    explicit GeneralCurationImpl(std::shared_ptr<std::mutex> uploadLock);

    RESULT GetModificationTimestamp(uint64_t* timestamp) override;
    RESULT SetLaunchOnSystemStartup(bool enabled) override;
    RESULT GetLaunchOnSystemStartup(bool* enabled) override;
    RESULT SetServerImage(uint32_t imageIndex, const std::string& filePath) override;
    RESULT GetServerImageThumbnailEncoded(uint32_t imageIndex, std::string* format, RefCountedBuffer** data) override;
    RESULT GetServerImageThumbnail(uint32_t imageIndex, uint32_t* width, uint32_t* height, uint32_t* stride,
                                   RefCountedBuffer** pixels) override;
    RESULT GetServerImageFilename(uint32_t imageIndex, std::string* fileName) override;
    RESULT SetIconAlignment(uint32_t alignment) override;
    RESULT GetIconAlignment(uint32_t* alignment) override;
    RESULT SetLaunchOnClientConnect(bool enabled) override;
    RESULT GetLaunchOnClientConnect(bool* enabled) override;
    RESULT SetHideOnLastClientDisconnect(bool enabled) override;
    RESULT GetHideOnLastClientDisconnect(bool* enabled) override;
    // The parameter has 32 bits, but GeneralCurationSettings.cpp sends only the low 16 of them.
    RESULT SetMediaAlignmentOnExitMode(uint32_t mode) override;
    RESULT GetMediaAlignmentOnExitMode(uint32_t* mode) override;
    RESULT SetWindowMode(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth, uint32_t fifth) override;
    RESULT GetWindowMode(uint32_t* first, uint32_t* second, uint32_t* third, uint32_t* fourth,
                         uint32_t* fifth) override;
    // Fills two flags, while the setter below takes a single one, so the pair is not symmetric.
    RESULT GetVantorraEnabled(bool* first, bool* second) override;
    RESULT SetVantorraEnabled(bool enabled) override;
    RESULT GetMinimumDashboardVersionRequired(std::string* version) override;
    RESULT DisconnectAllUsers() override;
    RESULT GetLocalConfigurationEnabled(bool* enabled) override;
    RESULT SetLocalConfigurationEnabled(bool enabled) override;
    RESULT GetBrowserConfigurationEnabled(bool* enabled) override;
    RESULT SetBrowserConfigurationEnabled(bool enabled) override;
    RESULT GetTheme(uint32_t* theme) override;
    RESULT SetTheme(uint32_t theme) override;
    RESULT GetSplashScreenEnabled(bool* enabled) override;
    RESULT SetSplashScreenEnabled(bool enabled) override;
    RESULT GetAdvancedRenderingEnabled(bool* enabled) override;
    RESULT SetAdvancedRenderingEnabled(bool enabled) override;
    RESULT GetAutoConnectOnClientLaunchEnabled(bool* enabled) override;
    RESULT SetAutoConnectOnClientLaunchEnabled(bool enabled) override;
    RESULT GetLanguage(std::string* language) override;
    RESULT SetLanguage(const std::string& language) override;
    RESULT GetResolution(Resolution* resolution) override;
    RESULT GetResolutionDimensions(uint32_t* width, uint32_t* height) override;
    RESULT SetResolution(const Resolution& resolution) override;
    RESULT GetAvailableResolutions(std::vector<Resolution>* resolutions) override;
    RESULT GetAllTimeZones(std::vector<TimeZone>* timeZones, const std::string& filter) override;
    RESULT SetTimeZone(const std::string& timeZone) override;
    RESULT GetTimeZone(std::string* timeZone) override;
    RESULT SetTime(int64_t time) override;
    RESULT GetTime(int64_t* time) override;
    RESULT Set24HourTime(bool enabled) override;
    RESULT Get24HourTime(bool* enabled) override;

protected:
    // Protected, so outside code can neither delete an object through this type nor put one on the
    // stack; its life has to be ended from within the class hierarchy.
    ~GeneralCurationImpl() override = default;

private:
    // Held for a whole upload or reset.
    std::shared_ptr<std::mutex> m_uploadLock = std::make_shared<std::mutex>();
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
