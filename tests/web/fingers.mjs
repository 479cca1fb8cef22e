// Fingers on a touch screen for the browser tests and tools/measure_web.mjs: real touch events
// through Chromium's input domain (CDP Input.dispatchTouchEvent), several fingers at once.
// Each finger by its own id; a button is found by its accessible name.
export class Fingers {
  static async on(s) {
    const f = new Fingers();
    f.s = s;
    f.cdp = await s.context.newCDPSession(s.page);
    f.points = new Map();
    return f;
  }

  async centre(name) {
    const box = await this.s.page.getByRole('button', { name, exact: true }).boundingBox();
    if (!box) throw new Error(`no button "${name}" shows`);
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  }

  send(type) {
    const touchPoints = [...this.points].map(([id, p]) => ({ id, x: p.x, y: p.y, radiusX: 4, radiusY: 4, force: 1 }));
    return this.cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : touchPoints });
  }

  // Finger `id` goes down on the button named `name` (or at a point).
  async down(id, where) {
    this.points.set(id, typeof where === 'string' ? await this.centre(where) : where);
    await this.send('touchStart');
  }

  async move(id, point) {
    this.points.set(id, point);
    await this.send('touchMove');
  }

  // Finger `id` up, the others staying down (a touchEnd naming the points that lift).
  async lift(id) {
    const p = this.points.get(id);
    this.points.delete(id);
    await this.cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [{ id, x: p.x, y: p.y }] });
  }

  // Every finger up.
  async up() {
    this.points.clear();
    await this.send('touchEnd');
  }

  // The browser takes the touches over (a gesture of the system): every finger cancelled.
  async cancel() {
    this.points.clear();
    await this.cdp.send('Input.dispatchTouchEvent', { type: 'touchCancel', touchPoints: [] });
  }

  async tap(name) {
    await this.down(1, name);
    await new Promise((r) => setTimeout(r, 40));
    await this.up();
  }
}
