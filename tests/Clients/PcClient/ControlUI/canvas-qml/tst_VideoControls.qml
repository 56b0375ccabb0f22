import QtQuick 2.2
import QtTest 1.0
import "qrc:/qml/qml"
import "CallLog.js" as CallLog

// The playback bar: times from the display's events, the commands its
// buttons send, and volume reports that are not sent back.
Item {
    id: root
    width: 400
    height: 200

    VideoControls {
        id: controls
        mediaId: "video-1"
        width: 300
        height: 120
    }

    TestCase {
        name: "VideoControls"
        when: windowShown

        function init() {
            vantorraLogic.myUserType = "Participant"
            vantorraLogic.playbackResult = 0
            vantorraLogic.videoTotalTime("video-1", 0)
            vantorraLogic.videoPosition("video-1", 0)
            vantorraLogic.videoPaused("video-1")
            vantorraLogic.videoMuteState("video-1", false)
            vantorraLogic.videoLoopState("video-1", false)
            vantorraLogic.clearCalls()
        }

        function button(name) {
            return findChild(controls, name)
        }

        function test_timesFromPlaybackEvents_data() {
            return [
                {tag: "minutes", total: 200, position: 150, text: "2:30 / 3:20"},
                {tag: "padded seconds", total: 200, position: 5, text: "0:05 / 3:20"},
                {tag: "under a minute", total: 59, position: 59, text: "0:59 / 0:59"},
                {tag: "whole minute", total: 600, position: 60, text: "1:00 / 10:00"},
                {tag: "no length yet", total: 0, position: 30, text: "0:00 / 0:00"}
            ]
        }

        function test_timesFromPlaybackEvents(data) {
            vantorraLogic.videoTotalTime("video-1", data.total)
            vantorraLogic.videoPosition("video-1", data.position)
            compare(controls.timeText, data.text)
            // Another video's events leave the bar alone.
            vantorraLogic.videoPosition("video-2", 1)
            vantorraLogic.videoTotalTime("video-2", 7)
            compare(controls.timeText, data.text)
            compare(CallLog.named(vantorraLogic, "seekVideo").length, 0)
        }

        function test_playStateFollowsTheDisplay() {
            vantorraLogic.videoPlaying("video-1")
            verify(controls.pIsPlaying)
            vantorraLogic.videoPaused("video-2")
            verify(controls.pIsPlaying)
            vantorraLogic.videoPaused("video-1")
            verify(!controls.pIsPlaying)
            vantorraLogic.videoMuteState("video-1", true)
            verify(controls.pIsMuted)
            vantorraLogic.videoLoopState("video-1", true)
            verify(controls.pIsLoopEnabled)
        }

        function test_buttonsSendTheirCommands() {
            mouseClick(button("playButton"))
            mouseClick(button("playButton"))
            mouseClick(button("muteButton"))
            mouseClick(button("loopButton"))
            compare(CallLog.names(vantorraLogic), ["playVideo", "pauseVideo", "setVideoMute", "setVideoLoop"])
            compare(CallLog.named(vantorraLogic, "playVideo")[0], ["video-1"])
            compare(CallLog.named(vantorraLogic, "setVideoMute")[0], ["video-1", true])
            compare(CallLog.named(vantorraLogic, "setVideoLoop")[0], ["video-1", true])
        }

        function test_seekAndVolumeByTheUser() {
            vantorraLogic.videoTotalTime("video-1", 200)
            var seek = button("seekSlider")
            mousePress(seek, seek.width / 2, seek.height / 2)
            mouseRelease(seek, seek.width / 2, seek.height / 2)
            var seeks = CallLog.named(vantorraLogic, "seekVideo")
            verify(seeks.length >= 1)
            compare(seeks[0][0], "video-1")
            fuzzyCompare(seeks[seeks.length - 1][1], 100, 10)

            var volume = button("volumeSlider")
            mousePress(volume, volume.width - 2, volume.height / 2)
            mouseRelease(volume, volume.width - 2, volume.height / 2)
            var volumes = CallLog.named(vantorraLogic, "setVideoVolume")
            verify(volumes.length >= 1)
            compare(volumes[0][0], "video-1")
        }

        // Commands that reach no display (another user's video) leave every
        // control as the display last reported it.
        function test_refusedCommandsLeaveTheDisplaysState() {
            vantorraLogic.videoTotalTime("video-1", 200)
            vantorraLogic.videoPosition("video-1", 50)
            vantorraLogic.videoVolumeChanged("video-1", 0.25)
            vantorraLogic.playbackResult = -2147483645
            var seek = button("seekSlider")
            mousePress(seek, seek.width / 2, seek.height / 2)
            mouseRelease(seek, seek.width / 2, seek.height / 2)
            compare(controls.timeText, "0:50 / 3:20")
            var volume = button("volumeSlider")
            mousePress(volume, volume.width - 2, volume.height / 2)
            mouseRelease(volume, volume.width - 2, volume.height / 2)
            fuzzyCompare(controls.pVolumeLevel, 0.25, 0.001)
            verify(CallLog.named(vantorraLogic, "seekVideo").length >= 1)
            verify(CallLog.named(vantorraLogic, "setVideoVolume").length >= 1)
            vantorraLogic.clearCalls()
            mouseClick(button("playButton"))
            mouseClick(button("muteButton"))
            mouseClick(button("loopButton"))
            verify(!controls.pIsPlaying && !controls.pIsMuted && !controls.pIsLoopEnabled)
            compare(CallLog.names(vantorraLogic), ["playVideo", "setVideoMute", "setVideoLoop"])

            // The display's own report still moves the bar.
            vantorraLogic.videoPlaying("video-1")
            verify(controls.pIsPlaying)
        }

        function test_displayVolumeIsNotEchoed() {
            vantorraLogic.videoVolumeChanged("video-1", 0.25)
            fuzzyCompare(controls.pVolumeLevel, 0.25, 0.001)
            vantorraLogic.videoVolumeChanged("video-1", 0.75)
            fuzzyCompare(controls.pVolumeLevel, 0.75, 0.001)
            compare(CallLog.named(vantorraLogic, "setVideoVolume").length, 0)
        }

        function test_setVideoStateCopiesEverything() {
            controls.setVideoState(200, 150, true, 0.5, true, true)
            compare(controls.timeText, "2:30 / 3:20")
            verify(controls.pIsMuted && controls.pIsLoopEnabled && controls.pIsPlaying)
            fuzzyCompare(controls.pVolumeLevel, 0.5, 0.001)
            compare(CallLog.named(vantorraLogic, "setVideoVolume").length, 0)
        }

        function test_guestCannotControl() {
            vantorraLogic.myUserType = "Guest"
            mouseClick(button("playButton"))
            mouseClick(button("loopButton"))
            compare(vantorraLogic.calls.length, 0)
            verify(!button("seekSlider").enabled)
        }
    }
}
