#pragma once

#include "IRefCount.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

class IConnection;

// Lists the display's public media folder. A request asks for one
// directory; the listing arrives in batches through the listeners and ends
// with OnDataDone.
class IFileEnumerator : public virtual IRefCount {
public:
    struct FileInfoStruct {
        std::string name;
        std::string path;       // the display's path, by which a post names the file
        uint64_t modified = 0;  // ms since 1970 UTC
        uint64_t size = 0;
    };

    struct DirectoryInfoStruct {
        std::string name;
        std::string path;  // start directory of a later listing
    };

    // Called on the callbacks connection's notification thread; the
    // arguments live for the call only. A listener must not call back into
    // the enumerator from here.
    class INotify {
    public:
        virtual void OnReceiveFileData(const std::string& directory, const std::vector<FileInfoStruct>& files) = 0;
        virtual void OnReceiveDirectoryData(const std::string& directory,
                                            const std::vector<DirectoryInfoStruct>& directories) = 0;
        virtual void OnDataDone(const std::string& text) = 0;

    protected:
        virtual ~INotify() = default;
    };

    virtual RESULT Initialize() = 0;
    virtual RESULT AddNotify(INotify* listener) = 0;
    virtual RESULT RemoveNotify(INotify* listener) = 0;
    // The empty start directory is the top of the public folder.
    virtual RESULT ListDirectories(const std::string& startDirectory) = 0;
    virtual RESULT ListFiles(const std::string& startDirectory) = 0;
};

// The display's file-enumeration service and the object of the
// enumerator's callback receiver.
extern const UUID IID_FILE_ENUMERATOR;

namespace FileEnumerator {

// Not initialised yet; one reference for the caller.
RESULT CreateInstance(IFileEnumerator** out, IConnection* connection);

}  // namespace FileEnumerator

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
