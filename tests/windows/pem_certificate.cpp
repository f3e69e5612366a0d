/*
 * Decodes a PEM file's text to DER bytes and has Windows parse them into a certificate context.
 */
#include "pem_certificate.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

PCCERT_CONTEXT certificate_of_pem_file(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DWORD size = 0;
    // A file that cannot be opened reads as empty and stops here; with no buffer, the call only
    // measures.
    if (pem.empty() || !CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                                             nullptr, &size, nullptr, nullptr))
        return nullptr;
    std::vector<BYTE> der(size);
    CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                         nullptr, nullptr);
    // The context holds its own copy, so der may go.
    return CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
}
