/*
 * Moves raw pointers through data streams within one process; the bytes carry no reference, so
 * writer and reader must agree on who owns the object.
 */
#pragma once

#include "IDataStream.h"
#include "RefHolder.h"
#include "ResultCodes.h"

namespace tavrelo {

// Pointers travel through the transport's queues as their raw value.
template <class T>
inline RESULT WritePointer(IDataStream* stream, T* pointer)
{
    return stream->WriteBytes(&pointer, sizeof(pointer));
}

template <class T>
inline bool ReadPointer(IDataStream* stream, T** pointer)
{
    uint32_t read = 0;
    *pointer = nullptr;
    stream->ReadBytes(pointer, sizeof(*pointer), read);
    // After a short read the pointer may be partly overwritten; use it only on true.
    return read == sizeof(*pointer);
}

inline RefHolder<IDataStream> NewStream()
{
    IDataStream* stream = nullptr;
    CreateNetworkDataStream(&stream);
    RefHolder<IDataStream> holder;
    holder.Attach(stream);
    return holder;
}

}  // namespace tavrelo
