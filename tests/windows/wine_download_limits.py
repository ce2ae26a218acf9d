#!/usr/bin/env python3
"""The download limits of the Windows host (WinINet), under Wine.

    wine_download_limits.py LINUX_BUILD_DIR

Runs the 64-bit terravane.exe under wine64 against a server on 127.0.0.1:
five redirects are followed and a sixth is refused; a body beyond 64 MB is
refused whether its length is announced or not, and nothing is left in the
working folder; a credential in the server's address is never printed.
Uses the Wine prefix of the build folder; no display. One line per check.
"""
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading

build = os.path.abspath(sys.argv[1])
exe = os.path.join(build, 'windows', 'x64', 'terravane.exe')
wine = shutil.which('wine64') or '/usr/lib/wine/wine64'
for path in (exe, wine):
    if not os.path.exists(path):
        sys.exit('wine_download_limits: %s is missing (make windows builds it)' % path)

work = tempfile.mkdtemp(prefix='wine-limits-', dir=os.path.join(build, 'windows'))
env = {k: v for k, v in os.environ.items() if not k.lower().endswith('_proxy') and k != 'DISPLAY'}
env.update({'WINEPREFIX': os.path.join(build, 'windows', 'wine'), 'WINEDEBUG': '-all',
            'WINEDLLOVERRIDES': 'mscoree,mshtml=', 'no_proxy': '127.0.0.1,localhost'})
CAP = 64 << 20
IMAGE = '/data/geo/west/latest_west_ir4_fd.gif'


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        mode = self.server.mode
        if mode.startswith('hops'):  # IMAGE -> /hop1 -> ... -> /hopN -> /final
            hops = int(mode[4:])
            n = 0 if self.path == IMAGE else int(self.path[4:]) if self.path.startswith('/hop') else -1
            if 0 <= n < hops:
                self.send_response(302)
                self.send_header('Location', '/hop%d' % (n + 1) if n + 1 < hops else '/final')
                self.send_header('Content-Length', '0')
                self.end_headers()
                return
            body = b'GIF89a but not a picture'
            self.send_response(200)
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        else:  # 'announced' or 'unannounced', one byte beyond the cap
            self.send_response(200)
            if mode == 'announced':
                self.send_header('Content-Length', str(CAP + 1))
            self.end_headers()
            piece = b'c' * (1 << 20)
            try:
                for _ in range(64):
                    self.wfile.write(piece)
                self.wfile.write(b'!')
            except OSError:
                pass


def serve(mode):
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    server.mode = mode
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


failed = 0


def check(name, ok, detail=''):
    global failed
    failed += 0 if ok else 1
    print(('ok    ' if ok else 'FAIL  ') + name + ('' if ok else '  (' + detail + ')'))
    sys.stdout.flush()


def fetch(mode, base=None):
    server = serve(mode)
    home = os.path.join(work, 'home-' + mode)
    os.makedirs(home, exist_ok=True)
    e = dict(env, TERRAVANE_HOME='Z:' + home.replace('/', '\\'),
             TERRAVANE_IMAGE_SERVER_1=base or 'http://127.0.0.1:%d' % server.server_address[1])
    r = subprocess.run([wine, exe, 'clouds', 'fetch', '0'], env=e, capture_output=True, timeout=300)
    server.shutdown()
    return r.returncode, r.stderr.decode(errors='replace') + r.stdout.decode(errors='replace'), sorted(os.listdir(home))


status, said, left = fetch('hops5')
check('five redirects are followed', status == 1 and 'could not be converted' in said, said.strip())
status, said, left = fetch('hops6')
check('a sixth redirect is refused', status == 1 and 'more than 5 redirects' in said, said.strip())
for mode in ('announced', 'unannounced'):
    status, said, left = fetch(mode)
    check('a body beyond 64 MB (%s) is refused and leaves nothing' % mode,
          status == 1 and 'larger than 64 MB' in said and not [n for n in left if 'clouds' in n.lower()],
          said.strip() + ' ' + repr(left))
server = serve('hops0')
status, said, left = fetch('hops0', 'http://cirrus:Sup3rS3cret@127.0.0.1:%d' % server.server_address[1])
server.shutdown()
check('a credential in the address is not printed', 'Sup3rS3cret' not in said, said.strip())

if failed == 0:
    shutil.rmtree(work, ignore_errors=True)
sys.exit(1 if failed else 0)
