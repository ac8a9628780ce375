#include <gtest/gtest.h>

#include "ingestion/empreinte.hpp"

using pseudonymisation::ingestion::empreinte_sha256;

TEST(Empreinte, ValeursConnuesEnHexadecimalMinuscule) {
  EXPECT_EQ(empreinte_sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(empreinte_sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(empreinte_sha256(std::string_view("\0", 1)),
            "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d");
}

TEST(Empreinte, UnOctetChangeTouteLEmpreinte) {
  EXPECT_EQ(empreinte_sha256("dossier-local"), empreinte_sha256(std::string("dossier-") + "local"));
  EXPECT_NE(empreinte_sha256("dossier-local"), empreinte_sha256("dossier-locaL"));
  EXPECT_NE(empreinte_sha256("texte"), empreinte_sha256("texte\n"));
}
