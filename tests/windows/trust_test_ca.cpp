// Test-only helper: adds the CA certificate of a PEM file to the current user's Root store, so that
// this Windows (the test run's Wine prefix) trusts the fake platform's https server. Root
// certificates of the same name go: a kept prefix trusts no CA that the fake platform made before
// (an earlier build's, or a stranger's).
// Usage: trust_test_ca <PEM file>
#include <cstdio>

#include "pem_certificate.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: trust_test_ca <PEM file>\n");
        return 2;
    }
    PCCERT_CONTEXT ca = certificate_of_pem_file(argv[1]);
    if (!ca) {
        std::fprintf(stderr, "no certificate in %s\n", argv[1]);
        return 1;
    }
    HCERTSTORE root = CertOpenSystemStoreW(0, L"ROOT");
    bool added = false;
    if (root) {
        // A deletion frees the certificate found, so every search starts afresh.
        while (PCCERT_CONTEXT same_name = CertFindCertificateInStore(root, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_NAME,
                                                                     &ca->pCertInfo->Subject, nullptr))
            if (!CertDeleteCertificateFromStore(same_name))
                break;
        added = CertAddCertificateContextToStore(root, ca, CERT_STORE_ADD_REPLACE_EXISTING, nullptr) &&
                CertControlStore(root, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    }
    const DWORD error = GetLastError();
    if (root)
        CertCloseStore(root, 0);
    CertFreeCertificateContext(ca);
    if (!added) {
        std::fprintf(stderr, "cannot add the certificate to the Root store (error %lu)\n", error);
        return 1;
    }
    return 0;
}
