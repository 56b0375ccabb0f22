#pragma once

#include <QByteArray>
#include <QString>

// The single-instance channel: its name and its one message, a QString in
// Qt's data stream of version 4.0 (a big-endian 32-bit byte count, then the
// text as big-endian UTF-16).
constexpr const char* kIpcServerName = "ZEPHRANE_PC_CLIENT_IPC_SERVER";
constexpr const char* kShowWindowMessage = "VANTORRA_PC_CLIENT_SHOW_WINDOW";

QByteArray EncodeIpcMessage(const QString& message);

// Where the channel `name` lives on this system; empty when it cannot be
// placed.
QString IpcChannelPath(const char* name);
