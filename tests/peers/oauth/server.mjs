// The OAuth 2.0 authorization server of the tests: oidc-provider in a small configuration of ours,
// on 127.0.0.1:<port>, everything in memory. It offers the device grant, the code grant with PKCE
// (loopback redirects on any port), refresh tokens that rotate at every use, and token
// introspection for Dovecot. The routes under /test/ play the administrator and the test's clock;
// they exist only here.
//
//     node server.mjs <port>
import http from 'node:http';
import Provider, { errors } from 'oidc-provider';

const port = Number(process.argv[2]);
const issuer = `http://127.0.0.1:${port}`;

// Lifetimes a test may shorten (seconds), e.g. to see a token expire between two polls.
const ttl = { access: 600, deviceCode: 600 };
// The last token request per device code: a poll sooner than the interval gets slow_down.
const lastPoll = new Map();
const pollInterval = 1;
// Characters of the access tokens issued by /test/token: real ones (JWTs) run to thousands.
let tokenCharacters = 43;
// Device polls a test wants answered with slow_down whatever their pace.
let forcedSlowDowns = 0;

const provider = new Provider(issuer, {
  clients: [
    {
      // The board: a public native client, as an office registers it.
      client_id: 'board',
      token_endpoint_auth_method: 'none',
      application_type: 'native',
      grant_types: ['urn:ietf:params:oauth:grant-type:device_code', 'authorization_code', 'refresh_token'],
      response_types: ['code'],
      redirect_uris: ['http://127.0.0.1/callback'],
    },
    {
      // Dovecot, which only asks whether a token is valid and whose it is.
      client_id: 'dovecot',
      client_secret: 'dovecot-secret',
      grant_types: [],
      response_types: [],
      redirect_uris: [],
    },
  ],
  scopes: ['openid', 'offline_access', 'mail'],
  features: {
    devInteractions: { enabled: false },
    deviceFlow: { enabled: true },
    introspection: { enabled: true },
    revocation: { enabled: true },
  },
  pkce: { required: () => true },
  formats: { bitsOfOpaqueRandomness: (ctx, token) => (token.kind === 'AccessToken' ? tokenCharacters * 6 : 256) },
  rotateRefreshToken: true,
  ttl: {
    AccessToken: () => ttl.access,
    DeviceCode: () => ttl.deviceCode,
    RefreshToken: 24 * 3600,
    Grant: 24 * 3600,
    Interaction: 600,
    Session: 600,
    AuthorizationCode: 60,
  },
  findAccount: (ctx, id) => ({ accountId: id, claims: () => ({ sub: id }) }),
  interactions: { url: (ctx, interaction) => `/interaction/${interaction.uid}` },
  // Loopback redirects may carry any port.
  cookies: { keys: ['memora-test-cookie-key'] },
});
provider.proxy = false;

// slow_down for a device code polled sooner than the interval (the library leaves pacing to us).
provider.use(async (ctx, next) => {
  if (ctx.path === '/token' && ctx.method === 'POST') {
    const body = await readBody(ctx.req);
    // The library reads a body that was read before from req.body.
    ctx.req.body = body;
    const params = new URLSearchParams(body);
    const code = params.get('device_code');
    if (code) {
      const now = Date.now();
      const last = lastPoll.get(code);
      lastPoll.set(code, now);
      const forced = forcedSlowDowns > 0;
      if (forced) forcedSlowDowns -= 1;
      if (forced || (last !== undefined && now - last < pollInterval * 1000 * 0.9)) {
        ctx.status = 400;
        ctx.body = { error: 'slow_down', error_description: 'polling too fast' };
        return;
      }
    }
  }
  await next();
  // The interval the clients poll at (the library leaves it out, which means five seconds).
  if (ctx.path === '/device/auth' && ctx.body && typeof ctx.body === 'object') {
    ctx.body.interval = pollInterval;
  }
});

function readBody(req) {
  return new Promise((resolve, reject) => {
    let data = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => { data += chunk; });
    req.on('end', () => resolve(data));
    req.on('error', reject);
  });
}

function send(res, status, text) {
  res.writeHead(status, { 'content-type': 'text/plain; charset=utf-8' });
  res.end(text);
}

async function newGrant(accountId, clientId, scope) {
  const grant = new provider.Grant({ accountId, clientId });
  grant.addOIDCScope(scope);
  return grant.save();
}

// The administrator's decision on a device code: approve as an account, or deny.
async function decideDeviceCode(params) {
  // Stored as typed on the verification page: the letters alone, upper case.
  const userCode = (params.get('user_code') || '').replace(/[^a-z]/gi, '').toUpperCase();
  const code = await provider.DeviceCode.findByUserCode(userCode, { ignoreExpiration: true });
  if (!code) return [404, 'no such user code'];
  if (params.get('decision') === 'deny') {
    code.error = 'access_denied';
    code.errorDescription = 'the administrator refused the sign-in';
  } else {
    const account = params.get('account');
    code.accountId = account;
    code.scope = code.params.scope;
    code.grantId = await newGrant(account, code.clientId, code.scope);
    code.authTime = Math.floor(Date.now() / 1000);
  }
  await code.save();
  return [200, 'ok'];
}

// An access token for an account, issued the way the token endpoint does, for tests that only need
// a valid token.
async function issueAccessToken(params) {
  const account = params.get('account');
  tokenCharacters = Number(params.get('characters') || 43);
  const client = await provider.Client.find('board');
  const grantId = await newGrant(account, 'board', 'mail');
  const token = new provider.AccessToken({ accountId: account, client, grantId, scope: 'mail', gty: 'device_code' });
  const value = await token.save();
  tokenCharacters = 43;
  return [200, value];
}

async function testRoute(path, params) {
  switch (path) {
    case '/test/device': return decideDeviceCode(params);
    case '/test/token': return issueAccessToken(params);
    case '/test/slow_down':
      forcedSlowDowns = Number(params.get('count'));
      return [200, 'ok'];
    case '/test/ttl':
      if (params.has('access')) ttl.access = Number(params.get('access'));
      if (params.has('device_code')) ttl.deviceCode = Number(params.get('device_code'));
      return [200, 'ok'];
    default: return [404, 'unknown test route'];
  }
}

// The sign-in page of the code flow: the administrator (the test) posts account=... and
// decision=approve|deny.
async function interaction(req, res) {
  const details = await provider.interactionDetails(req, res);
  if (req.method === 'GET') {
    send(res, 200, `sign in: ${details.uid}`);
    return;
  }
  const params = new URLSearchParams(await readBody(req));
  let result;
  if (params.get('decision') === 'deny') {
    result = { error: 'access_denied', error_description: 'the administrator refused the sign-in' };
  } else {
    const account = params.get('account');
    const grantId = await newGrant(account, details.params.client_id, details.params.scope);
    result = { login: { accountId: account }, consent: { grantId } };
  }
  await provider.interactionFinished(req, res, result, { mergeWithLastSubmission: false });
}

const callback = provider.callback();
const server = http.createServer(async (req, res) => {
  try {
    const url = new URL(req.url, issuer);
    if (url.pathname.startsWith('/test/')) {
      const params = new URLSearchParams(url.search + '&' + await readBody(req));
      const [status, text] = await testRoute(url.pathname, params);
      send(res, status, text);
    } else if (url.pathname.startsWith('/interaction/')) {
      await interaction(req, res);
    } else {
      callback(req, res);
    }
  } catch (error) {
    send(res, 500, String(error && error.message));
  }
});
server.listen(port, '127.0.0.1', () => console.log(`listening on ${issuer}`));
