/** The shared loading ring: accent colour, open at the top, spinning. */
export function Spinner({ size = 18, className = '' }: { size?: number; className?: string }) {
  return (
    <span
      role="status"
      aria-label="Cargando"
      className={`inline-block animate-spin rounded-full border-2 border-accent border-t-transparent ${className}`}
      style={{ width: size, height: size }}
    />
  );
}
