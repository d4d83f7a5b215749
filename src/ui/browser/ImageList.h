#pragma once
#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>

// An ordered set of pictures addressed by 1-based position (0: none) or by key, as the
// containers' icon and image numbers refer to them. Cheap to copy: the icons are shared.
class ImageList {
public:
    // Appends a picture; a non-empty key must be new. Returns its 1-based position.
    int add(const QIcon& icon, const QString& key = QString());
    int count() const { return int(m_icons.size()); }
    QIcon icon(int position) const;  // a null icon for 0 or a position past the end
    QIcon icon(const QString& key) const;

    // The browser window's ImlDB: 1 server, 2 database, 3 table, 4 folder (unused), 5 primary-key
    // column, 6 column (unused).
    static ImageList imlDB();

private:
    QList<QIcon> m_icons;
    QHash<QString, int> m_keys;
};
