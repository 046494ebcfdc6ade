import { defineConfig } from 'vite';

export default defineConfig({
    // Relative addresses, so that the built page works from any folder of a static server.
    base: './',
    build: {
        // The package loads its module with a top-level await.
        target: 'es2022',
        outDir: 'dist',
        emptyOutDir: true,
    },
    // The package and the examples live beside this folder.
    server: { fs: { allow: ['..'] } },
    optimizeDeps: { exclude: ['query2aql'], esbuildOptions: { target: 'es2022' } },
});
