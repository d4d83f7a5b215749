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
    // The pictures that follow a list's own for views, procedures, functions and triggers, in
    // that order: the tree's object nodes (ImlDB 7 to 10) and the result window's object headings
    // (7 to 10 after its six).
    static ImageList objectPictures();
    // This list's pictures, then the other's (keys kept where new).
    ImageList followedBy(const ImageList& other) const;

private:
    QList<QIcon> m_icons;
    QHash<QString, int> m_keys;
};
