'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startRoute } = require('../../dist/start.js');

test('the start route is kept only when it has the shape of an app route', () => {
  const cases = [
    ['/next/home', '/next/home'],
    ['/next', '/next'],
    ['/next/', '/next/'],
    ['/next/mail/inbox', '/next/mail/inbox'],
    ['/next/mail?mailto=mailto%3Ax%40y', '/next/mail?mailto=mailto%3Ax%40y'],
    ['/next/signin?next=%2Fnotes%3Fnew%3D1', '/next/signin?next=%2Fnotes%3Fnew%3D1'],
    ['/next/a/b?x=1&y=a%7Eb', '/next/a/b?x=1&y=a%7Eb'],
    ['/next/n/98-41-234567?q=a:b@c+d.e~f_g', '/next/n/98-41-234567?q=a:b@c+d.e~f_g'],
    ['/next/mail#top_1-2', '/next/mail#top_1-2'],
    ['/next?x=1', '/next?x=1'],
    ['/next/../admin', '/next/home'],
    ['/next/a..b', '/next/home'],
    ['/next/mail?x=..', '/next/home'],
    ['/next/mail inbox', '/next/home'],
    ['/next/mail?x=a b', '/next/home'],
    ['/next/mail#a.b', '/next/home'],
    ['/next/mail?x=<y>', '/next/home'],
    ['/next/mail\n', '/next/home'],
    ['/nextx', '/next/home'],
    ['/next?x=1?y', '/next/home'],
    ['https://elsewhere.example/next/home', '/next/home'],
    ['//elsewhere.example/next', '/next/home'],
    ['next/home', '/next/home'],
    ['/next/maïl', '/next/home'],
    ['', '/next/home'],
    [undefined, '/next/home'],
    [null, '/next/home'],
    [42, '/next/home'],
    [['/next/mail'], '/next/home'],
  ];
  for (const [input, want] of cases) assert.equal(startRoute(input), want, JSON.stringify(input));
});
