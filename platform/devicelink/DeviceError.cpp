/*
 * Folds the many errno values into the smaller set of device codes with one stateless switch, so
 * several causes share a code and the errno can't be recovered from the result.
 */
#include "platform/devicelink/DeviceError.h"

#include <cerrno>

std::uint32_t DeviceErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return CE_ERROR_SUCCESS;
        // The system also reports ENOENT when a folder on the way is missing, so that case arrives
        // here too; ENOTDIR means a path component is something other than a folder.
        case ENOENT:
            return CE_ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return CE_ERROR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE:
            return CE_ERROR_TOO_MANY_OPEN_FILES;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ELOOP:
        case ETXTBSY:
            return CE_ERROR_ACCESS_DENIED;
        case EBADF:
            return CE_ERROR_INVALID_HANDLE;
        case ENOMEM:
            return CE_ERROR_NOT_ENOUGH_MEMORY;
        case EROFS:
            return CE_ERROR_WRITE_PROTECT;
        case EEXIST:
        case ENOTEMPTY:
            return CE_ERROR_FILE_EXISTS;
        case EINVAL:
            return CE_ERROR_INVALID_PARAMETER;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return CE_ERROR_DISK_FULL;
        case ENAMETOOLONG:
            return CE_ERROR_FILENAME_EXCED_RANGE;
        case ENOEXEC:
            return CE_ERROR_BAD_EXE_FORMAT;
        default:
            return CE_ERROR_GEN_FAILURE;
    }
}
