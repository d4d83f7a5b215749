#pragma once
#include "core/odbc/FreeTdsSection.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <mutex>

namespace kelvaro {

// The program's own freetds.conf, named by FREETDSCONF: the entries for encrypted connections
// (FreeTDS reads a CA file and the host name check from nowhere else), after whatever the file
// the user's own FREETDSCONF named holds. One file a process, readable by its owner only, in a
// folder of the program's own; FreeTDS reads it again at every login, so a new entry is there for
// the next connection. The file is replaced whole, never written in place, so that a login on
// another thread never reads half of it.
class FreeTdsConfig {
public:
    // The program's one instance, in $XDG_RUNTIME_DIR/kelvaroscan (else the user's configuration
    // folder); installed (see install) when first used.
    static FreeTdsConfig& shared();

    // Tests name a folder of their own.
    explicit FreeTdsConfig(const QString& directory);
    ~FreeTdsConfig();
    FreeTdsConfig(const FreeTdsConfig&) = delete;
    FreeTdsConfig& operator=(const FreeTdsConfig&) = delete;

    // Writes the file and points FREETDSCONF at it, remembering the file it named before (its
    // entries are kept in ours). Changing the environment is not safe while another thread reads
    // it: call this before the first connection. Calling it again does nothing.
    void install();

    // The name of the entry for these settings, for "Servername=": added to the file when new.
    // Throws DbError when a value cannot be written in freetds.conf's syntax.
    QString section(const FreeTdsSection& section);
    // The server the entry stands for as the user wrote it; empty for a name not ours.
    QString displayNameOf(const QString& sectionName) const;

    // A file beside the configuration, readable by its owner only, holding `content`; its path.
    // The same content gives the same file. Throws DbError when it cannot be written.
    QString privateFile(const QString& prefix, const QByteArray& content);

    QString directory() const { return m_directory; }
    QString path() const { return m_path; }

private:
    void writeLocked();

    mutable std::mutex m_mutex;
    QString m_directory;
    QString m_path;
    QString m_userFile;
    bool m_installed = false;
    QHash<QString, FreeTdsSection> m_sections;
    QStringList m_order;
};

} // namespace kelvaro
