#!/usr/bin/env bash
# Makes a local test deployment with the openssl program: two roots, the three registrars the
# agent has built in, an action-site signer, the client certificate authority with the relay's
# TLS certificate beneath it, and the action site's masthead naming a relay on 127.0.0.1 (or the
# relay given as host:port). Usage: make_deployment.sh <folder> <masthead path>
# [relay port or host:port]
# The folder receives the built-in certificate files (root-sha256.pem ... registrar-sha384.pem)
# that a build names with TVK_BUILT_IN_CERTIFICATES; nothing is made again when they exist.
set -euo pipefail
folder=$1
masthead=$2
relay=${3:-52311}
case $relay in *:*) ;; *) relay=127.0.0.1:$relay ;; esac
mkdir -p "$folder" "$(dirname "$masthead")"
cd "$folder"

issue() {  # name subject issuer digest ca [further extension lines]
  local name=$1 subject=$2 issuer=$3 digest=$4 ca=$5
  if [ "$ca" = yes ]; then
    printf 'basicConstraints=critical,CA:true\nkeyUsage=critical,keyCertSign,cRLSign,digitalSignature\n' > "$name.ext"
  else
    printf 'basicConstraints=CA:false\nkeyUsage=critical,digitalSignature\n%s' "${6:-}" > "$name.ext"
  fi
  openssl genrsa -out "$name.key" 2048 2>/dev/null
  openssl req -new -key "$name.key" -subj "$subject" -out "$name.csr"
  if [ -z "$issuer" ]; then
    openssl x509 -req -in "$name.csr" -signkey "$name.key" -set_serial 1 -days 3650 "-$digest" \
      -extfile "$name.ext" -out "$name.pem" 2>/dev/null
  else
    openssl x509 -req -in "$name.csr" -CA "$issuer.pem" -CAkey "$issuer.key" -set_serial "$RANDOM" -days 3650 \
      "-$digest" -extfile "$name.ext" -out "$name.pem" 2>/dev/null
  fi
}

if [ ! -e registrar-sha384.pem ]; then
  issue root-sha256 "/O=Local Deployment/CN=Local Site Authorisation Root (SHA-256)" "" sha256 yes
  issue root-sha384 "/O=Local Deployment/CN=Local Site Authorisation Root (SHA-384)" "" sha384 yes
  issue registrar-sha1 "/O=Local Deployment/CN=VuzazuVede Registrar: Local (SHA-1)" root-sha256 sha1 yes
  issue registrar-sha256 "/O=Local Deployment/CN=VuzazuVede Registrar: Local (SHA-256)" root-sha256 sha256 yes
  issue registrar-sha384 "/O=Local Deployment/CN=VuzazuVede Registrar: Local (SHA-384)" root-sha384 sha384 yes
  issue action-signer "/O=Local Deployment/CN=Action Site Signer/name=Server:127.0.0.1" registrar-sha384 sha256 no
fi

# Once a relay demands client certificates, the agent trusts it only through a chain that holds
# the deployment's client certificate authority (or a server signing certificate): the relay
# presents relay-chain.pem with relay-tls.key, a certificate for server use naming the relay's
# host, and issues the agents' certificates from client-ca.pem.
if [ ! -e relay-chain.pem ]; then
  host=${relay%:*}
  case $host in *[!0-9.]*) altname=DNS:$host ;; *) altname=IP:$host ;; esac
  issue client-ca "/O=Local Deployment/CN=Client Certificate Authority" registrar-sha384 sha384 yes
  issue relay-tls "/O=Local Deployment/CN=$host" client-ca sha384 no \
    "extendedKeyUsage=serverAuth"$'\n'"subjectAltName=$altname"$'\n'
  cat relay-tls.pem client-ca.pem > relay-chain.pem
fi

gather="http://$relay/cgi-bin/gather.exe/vuzazuvede"
printf '%s\r\n' \
  'Content-Type: multipart/related; type="application/x-tarnel-site-masthead"; boundary="mh"' \
  'X-Tarnel-Site-Name: ActionSite' \
  'Organization: Local Deployment' \
  'From: operator@127.0.0.1' \
  "X-Tarnel-Site-Gather-Url: $gather" \
  "X-Tarnel-Site-Registration-Url: http://$relay/cgi-bin/register.exe" \
  "X-Tarnel-Site-Report-Url: http://$relay/cgi-bin/post.exe" \
  '' '--mh' 'Content-Type: text/plain' '' 'Local deployment.' '--mh--' > masthead.eml
openssl smime -sign -in masthead.eml -signer action-signer.pem -inkey action-signer.key -md sha256 \
  -certfile registrar-sha384.pem -out "$masthead"
