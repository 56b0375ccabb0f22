import QtQuick 2.2
import QtQuick.Controls 1.1
import "."

// The playback bar of a video media item or of a stack whose focus member is
// a video. It follows the logic's playback events for its own mediaId only.
Rectangle {
    id: videoControls

    property string mediaId: ""
    property real pVideoLengthSeconds: 0
    property real pVideoCurrentTime: 0
    property alias pIsLoopEnabled: loopButton.pLoopEnabled
    property alias pIsMuted: muteButton.pMuted
    property alias pIsPlaying: playButton.pPlaying
    property alias pVolumeLevel: volumeSlider.value
    // Set while a volume reported by the display moves the slider, so that
    // the move is not sent back.
    property bool systemVolumeChange: true
    // The volume the display last reported; the slider goes back to it when
    // the user's change did not reach the display.
    property real reportedVolume: 1.0
    // A seek or a volume of the current press that did not reach the display.
    property bool seekRefused: false
    property bool volumeRefused: false
    property bool volumeRestoring: false
    property alias theMenu: bar
    readonly property bool pIsGuest: vantorraLogic.myUserType === "Guest"
    // The two times as the bar shows them, "current / total".
    readonly property string timeText: currentText.text + " / " + totalText.text

    width: 215
    height: 100
    color: "transparent"

    Behavior on opacity {
        NumberAnimation {
            duration: 750
            easing.type: Easing.InQuad
        }
    }

    // "m:ss"; whole minutes from 60 seconds on.
    function formatTime(seconds) {
        var s = Math.floor(seconds)
        var minutes = s < 60 ? "0" : String(Math.floor(s / 60))
        var rest = s % 60
        return minutes + ":" + (rest < 10 ? "0" : "") + rest
    }

    function updateTimeTexts() {
        var current = pVideoLengthSeconds * seekSlider.value
        totalText.text = formatTime(pVideoLengthSeconds)
        currentText.text = formatTime(current)
    }

    function setVideoState(aVideoLength, aCurrentTime, aMuted, aVolumeLevel, aLooped, aPlaying) {
        pVideoLengthSeconds = aVideoLength
        pVideoCurrentTime = aCurrentTime
        playButton.pPlaying = aPlaying
        seekSlider.value = aVideoLength > 0 ? aCurrentTime / aVideoLength : 0
        loopButton.pLoopEnabled = aLooped
        muteButton.pMuted = aMuted
        reportedVolume = aVolumeLevel
        systemVolumeChange = true
        volumeSlider.value = aVolumeLevel
        systemVolumeChange = false
        updateTimeTexts()
    }

    function restoreRefusedVolume() {
        if (!volumeRefused)
            return
        volumeRefused = false
        volumeRestoring = true
        volumeSlider.value = reportedVolume
        volumeRestoring = false
    }

    Connections {
        target: vantorraLogic
        function onVideoTotalTime(videoMediaId, totalSeconds) {
            if (videoMediaId === mediaId) {
                pVideoLengthSeconds = totalSeconds
                updateTimeTexts()
            }
        }
        function onVideoPlaying(videoMediaId) {
            if (videoMediaId === mediaId)
                playButton.pPlaying = true
        }
        function onVideoPaused(videoMediaId) {
            if (videoMediaId === mediaId)
                playButton.pPlaying = false
        }
        function onVideoPosition(videoMediaId, positionSeconds) {
            if (videoMediaId !== mediaId)
                return
            pVideoCurrentTime = positionSeconds
            seekSlider.value = pVideoLengthSeconds > 0 ? positionSeconds / pVideoLengthSeconds : 0
            updateTimeTexts()
        }
        function onVideoLoopState(videoMediaId, isEnabled) {
            if (videoMediaId === mediaId)
                loopButton.pLoopEnabled = isEnabled
        }
        function onVideoMuteState(videoMediaId, isEnabled) {
            if (videoMediaId === mediaId)
                muteButton.pMuted = isEnabled
        }
        function onVideoVolumeChanged(videoMediaId, volume) {
            if (videoMediaId !== mediaId)
                return
            reportedVolume = volume
            systemVolumeChange = true
            if (!volumeSlider.pressed)
                volumeSlider.value = volume
            systemVolumeChange = false
        }
    }

    // Clicks on the bar never reach the item below.
    MouseArea {
        anchors.fill: bar
        acceptedButtons: Qt.LeftButton | Qt.RightButton
    }

    Rectangle {
        id: bar
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.max(215 * Common.gSizeMult, videoControls.width)
        height: Math.max(42 * Common.gSizeMult, videoControls.height / 10)
        color: "white"

        Slider {
            id: seekSlider
            objectName: "seekSlider"
            anchors.verticalCenter: parent.top
            anchors.verticalCenterOffset: -2
            anchors.left: parent.left
            anchors.right: parent.right
            minimumValue: 0.0
            maximumValue: 1.0
            enabled: !pIsGuest
            style: Common.styles.plainSlider
            onValueChanged: {
                if (pressed && vantorraLogic.seekVideo(mediaId, value * pVideoLengthSeconds) < 0)
                    seekRefused = true
                updateTimeTexts()
            }
            // A refused seek leaves the bar where the display last was.
            onPressedChanged: {
                if (pressed || !seekRefused)
                    return
                seekRefused = false
                value = pVideoLengthSeconds > 0 ? pVideoCurrentTime / pVideoLengthSeconds : 0
            }
        }

        Button {
            id: playButton
            objectName: "playButton"
            property bool pPlaying: false
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            enabled: !pIsGuest
            style: Common.styles.videoControlButton
            iconSource: pPlaying ? Common.videoControlPauseImagePath : Common.videoControlPlayImagePath
            // The button turns only for a command the display got; the
            // display's playback events then keep it in step.
            onClicked: {
                var result = pPlaying ? vantorraLogic.pauseVideo(mediaId) : vantorraLogic.playVideo(mediaId)
                if (result >= 0)
                    pPlaying = !pPlaying
            }
        }

        Row {
            id: timeRow
            anchors.left: playButton.right
            anchors.verticalCenter: parent.verticalCenter
            Text {
                id: currentText
                text: "0:00"
                font.pixelSize: Common.gFontPixelSizeXS
                color: Common.videoControlTimeTextColor
            }
            Text {
                text: "/"
                font.pixelSize: Common.gFontPixelSizeXS
                color: Common.videoControlTimeTextColor
            }
            Text {
                id: totalText
                text: "0:00"
                font.pixelSize: Common.gFontPixelSizeXS
                color: Common.videoControlTimeTextColor
            }
        }

        Button {
            id: muteButton
            objectName: "muteButton"
            property bool pMuted: false
            anchors.right: volumeSlider.left
            anchors.verticalCenter: parent.verticalCenter
            enabled: !pIsGuest
            style: Common.styles.videoControlButton
            iconSource: pMuted ? Common.videoControlMuteImagePath : Common.videoControlVolumeImagePath
            onClicked: {
                if (vantorraLogic.setVideoMute(mediaId, !pMuted) >= 0)
                    pMuted = !pMuted
            }
        }

        Slider {
            id: volumeSlider
            objectName: "volumeSlider"
            anchors.right: loopButton.left
            anchors.verticalCenter: parent.verticalCenter
            width: 40 * Common.gSizeMult
            minimumValue: 0.0
            maximumValue: 1.0
            enabled: !muteButton.pMuted && !pIsGuest
            style: Common.styles.plainSmallSlider
            onValueChanged: {
                if (volumeRestoring || (systemVolumeChange && !hovered && !pressed))
                    return
                if (vantorraLogic.setVideoVolume(mediaId, value) < 0)
                    volumeRefused = true
                if (!pressed)
                    restoreRefusedVolume()
            }
            onPressedChanged: {
                if (!pressed)
                    restoreRefusedVolume()
            }
        }

        Button {
            id: loopButton
            objectName: "loopButton"
            property bool pLoopEnabled: false
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            enabled: !pIsGuest
            style: Common.styles.videoControlButton
            iconSource: pLoopEnabled ? Common.videoControlLoopOnImagePath : Common.videoControlLoopOffImagePath
            onClicked: {
                if (vantorraLogic.setVideoLoop(mediaId, !pLoopEnabled) >= 0)
                    pLoopEnabled = !pLoopEnabled
            }
        }
    }
}
