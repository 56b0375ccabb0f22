/*
 * Gives both ends of the single-instance channel its socket path, and the sender its message
 * encoding.
 */
#include "IpcMessage.h"

#include "SingleInstancePath.h"

#include <QDataStream>
#include <QIODevice>

QByteArray EncodeIpcMessage(const QString& message)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Must match the version IpcServer sets on its reading stream.
    stream.setVersion(QDataStream::Qt_4_0);
    stream << message;
    return bytes;
}

QString IpcChannelPath(const char* name)
{
    return QString::fromStdString(tavrelo::platform::GetSingleInstanceSocketPath(name));
}
