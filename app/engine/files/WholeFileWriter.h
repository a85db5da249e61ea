#pragma once
// Writing a file whole or not at all: every file Tonvista keeps or exports (reports, profiles,
// profile exports, the settings) goes through writeWholeFile(). The bytes go to a new
// temporary file beside the target (a short hidden name, so that a target name of the file
// system's full length still has room), every step is checked (each write, the flush to the
// disk, the close, the rename), and only a complete file replaces the target. On any failure
// the temporary file is removed and the target stays byte for byte as it was; the failure
// says why in the user's words.
//
// The replacement keeps the permission bits (and, where allowed, the owner) of the file it
// replaces and follows a symbolic link to its target. A file-size limit (RLIMIT_FSIZE) is told
// like any other failure when SIGXFSZ is ignored, as the application does.

#include <QByteArray>
#include <QString>

#include <optional>

namespace tonvista {

struct FileWriteFailure {
    enum class Kind {
        diskFull,     // ENOSPC, EDQUOT
        readOnly,     // EROFS
        noPermission, // EACCES, EPERM
        tooLarge,     // EFBIG: a file-size limit
        nameTooLong,  // ENAMETOOLONG
        notAFile,     // a folder or a special file at the target
        other,        // the system's own text
    };
    Kind kind = Kind::other;
    int error = 0;             // the errno of the step that failed
    bool previousKept = false; // a file was at the target and is unchanged

    // "the disk is full", "the folder is read-only", ...: fits after "Couldn't … : ".
    QString reason() const;
    // The reason as a sentence, with "The previous file is kept." when one was there:
    // "the disk is full. The previous file is kept."
    QString description() const;
    // The whole message on its own: "Not saved: the disk is full. The previous file is kept."
    QString message() const;

    bool operator==(const FileWriteFailure&) const = default;
};

// Writes `bytes` as the whole file at `path` (see the top of this file); none on success. The
// folder must exist.
std::optional<FileWriteFailure> writeWholeFile(const QString& path, const QByteArray& bytes);

} // namespace tonvista
