/*
 * Checks a list of paths that is filled from semicolon-separated text, joined back into it, and
 * edited by row through Qt's model calls.
 */
#include <gtest/gtest.h>
#include "shell/base_path_source.h"

namespace {

TEST(PathSource, RowsFromAndToAJoinedList) {
  TVPathSource s;
  // Of the four pieces between semicolons two are empty, and those get no row.
  s.fill("a.so;;b.so;");
  EXPECT_EQ(s.numberOfPaths(), 2);  // both rows shown, though only a.so loads
  EXPECT_EQ(s.array(), (QStringList{"a.so", "b.so"}));
  EXPECT_EQ(s.joined(), "a.so;b.so");
  s.reset();
  EXPECT_EQ(s.numberOfPaths(), 0);
  EXPECT_EQ(s.joined(), "");
}

TEST(PathSource, EditedInPlaceAsATable) {
  TVPathSource s;
  s.add("/one");
  s.add("/two");
  EXPECT_EQ(s.rowCount(), 2);
  EXPECT_EQ(s.columnCount(), 1);
  EXPECT_EQ(s.data(s.index(1, 0)).toString(), "/two");
  EXPECT_TRUE(s.flags(s.index(0, 0)) & Qt::ItemIsEditable);
  EXPECT_TRUE(s.setData(s.index(1, 0), "/2"));
  EXPECT_EQ(s.pathAt(1), "/2");
  EXPECT_EQ(s.pathAt(2), "");
  EXPECT_EQ(s.pathAt(-1), "");
  EXPECT_EQ(s.data(s.index(5, 0)).toString(), "");
}

TEST(PathSource, RemovesSelectedRowsLastFirst) {
  TVPathSource s;
  s.fill("a;b;c;d;e");
  // The repeated 3 counts once and 9 is past the end, so d, b and a go; removing in ascending
  // order would shift the later indices.
  s.removeRows({3, 0, 3, 9, 1});
  EXPECT_EQ(s.array(), (QStringList{"c", "e"}));
  EXPECT_FALSE(s.remove(2));
  EXPECT_TRUE(s.remove(1));
  EXPECT_EQ(s.array(), QStringList{"c"});
}

}  // namespace
