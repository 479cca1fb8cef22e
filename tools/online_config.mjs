// `node online_config.mjs DIR [STUN-URL...] -- [TURN-URL...]`: writes the page's online.json into
// DIR from scripts/web.sh's options, or removes it when there are none.
import { writeOnlineConfig } from './web_server.mjs';

const [dir, ...rest] = process.argv.slice(2);
const split = rest.indexOf('--');
const stun = split < 0 ? rest : rest.slice(0, split);
const turn = split < 0 ? [] : rest.slice(split + 1);
const config = writeOnlineConfig(dir, stun, turn);
if (config) {
  console.log(`kazum: the pages use ${[...config.stun, ...config.turn].join(', ')}`);
} else {
  console.log('kazum: no STUN or TURN server given: the pages connect only on one network');
}
