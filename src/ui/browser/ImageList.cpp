#include "ui/browser/ImageList.h"

int ImageList::add(const QIcon& icon, const QString& key)
{
    m_icons.append(icon);
    if (!key.isEmpty() && !m_keys.contains(key))
        m_keys.insert(key, count());
    return count();
}

QIcon ImageList::icon(int position) const
{
    if (position < 1 || position > count())
        return {};
    return m_icons.at(position - 1);
}

QIcon ImageList::icon(const QString& key) const
{
    return icon(m_keys.value(key, 0));
}

ImageList ImageList::imlDB()
{
    ImageList images;
    for (int i = 1; i <= 6; ++i)
        images.add(QIcon(QStringLiteral(":/icons/imldb%1.svg").arg(i)));
    return images;
}

ImageList ImageList::objectPictures()
{
    ImageList images;
    for (const char* kind : {"view", "procedure", "function", "trigger"})
        images.add(QIcon(QStringLiteral(":/icons/object-") + QString::fromLatin1(kind)
                         + QStringLiteral(".svg")));
    return images;
}

ImageList ImageList::followedBy(const ImageList& other) const
{
    ImageList joined = *this;
    for (int i = 1; i <= other.count(); ++i)
        joined.add(other.icon(i), other.m_keys.key(i));
    return joined;
}
