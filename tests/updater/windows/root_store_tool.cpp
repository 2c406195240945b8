// Test tool: adds a certificate authority (a PEM file) to the current user's
// trusted root store, or takes it out again, so that tests under wine reach a
// local https host through the Windows certificate store as the program does.
//
//   root_store_tool add|remove FILE.pem
#include "platform/windows/win32.h"

#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "root_store_tool: %s (error %lu)\n", what, GetLastError());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "add") != 0 && std::strcmp(argv[1], "remove") != 0)) {
    std::fprintf(stderr, "usage: root_store_tool add|remove FILE.pem\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (pem.empty()) return fail("cannot read the certificate file");
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
    return fail("the file holds no PEM certificate");
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
    return fail("the file holds no PEM certificate");

  // The registry part of the store: wine keeps a removal from the whole
  // "Root" store (a collection) in memory only.
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (!store) return fail("cannot open the root store");
  int rc = 0;
  if (std::strcmp(argv[1], "add") == 0) {
    if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_REPLACE_EXISTING,
                                          nullptr))
      rc = fail("cannot add the certificate");
  } else {
    // Found by its SHA-1 thumbprint, the name the store keeps it under.
    PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
    BYTE thumbprint[20];
    DWORD length = sizeof thumbprint;
    CRYPT_HASH_BLOB hash{length, thumbprint};
    if (!wanted || !CertGetCertificateContextProperty(wanted, CERT_SHA1_HASH_PROP_ID, thumbprint, &length)) {
      rc = fail("the certificate cannot be read");
    } else if (PCCERT_CONTEXT found =
                   CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SHA1_HASH, &hash, nullptr)) {
      // Deleting frees the found context, even when it fails.
      if (!CertDeleteCertificateFromStore(found)) rc = fail("cannot remove the certificate");
    }
    if (wanted) CertFreeCertificateContext(wanted);
  }
  CertCloseStore(store, 0);
  return rc;
}
